#include "combat/explosion.hpp"

#include "arena/field.hpp"
#include "arena/fixed.hpp"
#include "arena/random.hpp"
#include "combat/hyperspace.hpp"
#include "display/screen.hpp"
#include "machine/costs.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

using pc::PC;

namespace {

constexpr int kPasses = 128;

void MoveAxis(int16_t& p, uint16_t& frac, int16_t v, int size) {
  Fixed32 sum = Load(p, frac) + ScaledWord(v, 0);
  frac = sum.Fraction();
  p = WrapScreen(sum.Integer(), size);
}

void MoveParticle(int i) {
  ParticlePoolData& pp = g.ParticlePool;
  XorPixel(static_cast<uint16_t>(pp.x[i]), static_cast<uint16_t>(pp.y[i]));
  MoveAxis(pp.x[i], pp.xFrac[i], pp.vx[i], 640);
  MoveAxis(pp.y[i], pp.yFrac[i], pp.vy[i], 200);
  XorPixel(static_cast<uint16_t>(pp.x[i]), static_cast<uint16_t>(pp.y[i]));
}

// The speaker follows its data bit alone (gate clear); a random half of the steps flip it.
void Click() {
  if (!g.soundOn) return;
  uint16_t r = Random();
  auto port = PC.In(0x61);
  if (r & 0x200) port ^= 0x02;
  PC.Out(0x61, static_cast<uint8_t>(port & ~0x01));
}

}  // namespace

pc::Task ShipExplosion(int side) {
  int slot = 8 * side;
  g.SoundFlags = kSoundExplosion;
  StopHyperspaceClouds();  // the explosion takes over the whole particle pool
  InitParticles(slot, 0, kParticles);
  PlotParticles(0, kParticles);
  for (int k = 1; k <= kPasses; ++k) {
    uint32_t done = 0;
    // Pass k clicks after every k-th particle: a countdown rather than a division each step.
    int untilClick = k;
    for (int i = 0; i < kParticles; ++i) {
      MoveParticle(i);
      if (--untilClick == 0) {
        Click();
        untilClick = k;
      }
      uint32_t end = machine::ExplosionStepEnd(static_cast<uint32_t>(i));
      co_await PC.Pace(end - done);
      done = end;
    }
  }
  PlotParticles(0, kParticles);
  SpeakerOff();
  uint8_t port = PC.In(0x61);
  // The closing busy delay: eight countdowns, the first from the byte just written.
  co_await PC.Pace(uint64_t{port ? port : 65536u} * machine::kBusyDecrementCycles);
  for (int n = 0; n < 7; ++n) co_await PC.Pace(65536u * machine::kBusyDecrementCycles);
}

}  // namespace nd
