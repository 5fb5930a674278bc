/*
 * Pulls slots of the shared object table towards the planet, drains or retires those touching it,
 * and steps its picture. The game tick calls Gravity for moving objects and AnimatePlanet for the
 * picture; PlanetContact works on positions the tick has already moved.
 */
#include "arena/planet.hpp"

#include <bit>
#include <cstdlib>

#include "arena/fixed.hpp"
#include "combat/torpedoes.hpp"
#include "display/screen.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

// The distance itself is the push, in 1/65536 pixel per tick: 100 pixels away adds 800, so the
// pull grows with distance and is 0 at the centre. Field distances stay within 312, so eight times
// one fits 16 bits.
void Pull(int16_t& v, uint16_t& frac, int16_t distance) {
  Fixed32 sum = Load(v, frac) + ScaledWord(static_cast<int16_t>(8 * distance), 0);
  Store(sum, v, frac);
}

}  // namespace

void Gravity(int s) {
  ObjectTableData& o = g.ObjectTable;
  Pull(o.vx[s], o.vxFrac[s], static_cast<int16_t>(kPlanetX - o.x[s]));
  Pull(o.vy[s], o.vyFrac[s], static_cast<int16_t>(kPlanetY - o.y[s]));
}

void AnimatePlanet() {
  if (!(g.Options & kOptionPlanet)) return;
  g.planetFrame = static_cast<uint8_t>(g.planetFrame + 1);
  DrawPlanetFrame(g.planetFrame, kPlanetX, kPlanetY);
}

bool AtPlanet(int16_t x, int16_t y) {
  return static_cast<uint16_t>(std::abs(x - kPlanetX)) < 16 &&
         static_cast<uint16_t>(std::abs(y - kPlanetY)) < 16;
}

void PlanetContact(unsigned candidates) {
  ObjectTableData& o = g.ObjectTable;
  for (; candidates != 0; candidates &= candidates - 1) {
    int s = std::countr_zero(candidates);
    if (o.state[s] <= 0 || !AtPlanet(o.x[s], o.y[s])) continue;
    if (s == kLeftShip || s == kRightShip) {
      // Taken on every call while in contact: a shield of 1 goes to -1, and PlayPass takes a
      // shield below 0 as destroyed.
      o.shield[s] = static_cast<int8_t>(o.shield[s] - 2);
    } else {
      RetireTorpedo(s);
    }
  }
}

}  // namespace nd
