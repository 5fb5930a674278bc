#include "combat/explosion.hpp"

#include <array>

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

// Both positions are worked out before either pixel is touched: the pixel writes could alias
// the pool, which would otherwise be read again after each.
void MoveParticle(int i) {
  ParticlePoolData& pp = g.ParticlePool;
  auto oldX = static_cast<uint16_t>(pp.x[i]);
  auto oldY = static_cast<uint16_t>(pp.y[i]);
  MoveAxis(pp.x[i], pp.xFrac[i], pp.vx[i], 640);
  MoveAxis(pp.y[i], pp.yFrac[i], pp.vy[i], 200);
  auto newX = static_cast<uint16_t>(pp.x[i]);
  auto newY = static_cast<uint16_t>(pp.y[i]);
  XorPixel(oldX, oldY);
  XorPixel(newX, newY);
}

// The speaker follows its data bit alone (gate clear); a random half of the steps flip it.
void Click() {
  if (!g.soundOn) return;
  uint16_t r = Random();
  auto port = PC.In(0x61);
  if (r & 0x200) port ^= 0x02;
  PC.Out(0x61, static_cast<uint8_t>(port & ~0x01));
}

// Each step's share of the pass, so that the steps together fill it exactly.
constexpr std::array<uint32_t, kParticles> kStepCycles = [] {
  std::array<uint32_t, kParticles> cycles{};
  uint32_t done = 0;
  for (uint32_t i = 0; i < kParticles; ++i) {
    uint32_t end = machine::ExplosionStepEnd(i);
    cycles[i] = end - done;
    done = end;
  }
  return cycles;
}();

// Runs the steps of pass k from step i on, each with its click and its pace, for as long as
// the paces pass with nothing falling due; returns the step whose pace must wait, or
// kParticles. Pass k clicks after every k-th particle. Kept out of the coroutine, where its
// counters would compete for registers with the frame's.
[[gnu::noinline]] int QuietSteps(int k, int i) {
  int nextClick = (i / k + 1) * k - 1;
  for (; i < kParticles; ++i) {
    MoveParticle(i);
    if (i == nextClick) {
      Click();
      nextClick += k;
    }
    if (!PC.PassQuietly(kStepCycles[i])) return i;
  }
  return kParticles;
}

}  // namespace

pc::Task ShipExplosion(int side) {
  int slot = 8 * side;
  g.SoundFlags = kSoundExplosion;
  StopHyperspaceClouds();  // the explosion takes over the whole particle pool
  InitParticles(slot, 0, kParticles);
  PlotParticles(0, kParticles);
  for (int k = 1; k <= kPasses; ++k) {
    // Nearly every step's pace passes at once; only the ones that must wait suspend here.
    for (int i = 0; (i = QuietSteps(k, i)) < kParticles; ++i) co_await PC.Pace(kStepCycles[i]);
  }
  PlotParticles(0, kParticles);
  SpeakerOff();
  uint8_t port = PC.In(0x61);
  // The closing busy delay: eight countdowns, the first from the byte just written.
  co_await PC.Pace(uint64_t{port ? port : 65536u} * machine::kBusyDecrementCycles);
  for (int n = 0; n < 7; ++n) co_await PC.Pace(65536u * machine::kBusyDecrementCycles);
}

}  // namespace nd
