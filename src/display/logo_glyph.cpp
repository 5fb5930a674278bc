#include "display/logo_glyph.hpp"

#include "data/images.hpp"
#include "data/logo_homes.hpp"
#include "display/screen.hpp"
#include "state/game_state.hpp"

namespace nd {

static_assert(data::kLogoPieces == kParticles, "the logo flies on the whole particle pool");

void DrawLogoGlyph(int i) {
  // The piece codes are 14..18, always inside the font: no reduction needed.
  const ParticlePoolData& pp = g.ParticlePool;
  XorBlit(pp.x[i], pp.y[i], 8, data::Font[data::LogoHomes.glyph[i]]);
}

}  // namespace nd
