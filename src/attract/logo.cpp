#include "attract/logo.hpp"

#include "arena/fixed.hpp"
#include "arena/random.hpp"
#include "attract/attract_cycle.hpp"
#include "attract/menu.hpp"
#include "data/logo_homes.hpp"
#include "display/logo_glyph.hpp"
#include "machine/costs.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

using pc::PC;

namespace {

constexpr int kFlySteps = 30;

// Each step adds eight times the velocity: at most two pixels, so no wrap is ever needed.
void MoveAxis(int16_t& p, uint16_t& frac, int16_t v) {
  Store(Load(p, frac) + ScaledWord(v, 3), p, frac);
}

void MovePiece(int i) {
  ParticlePoolData& pp = g.ParticlePool;
  DrawLogoGlyph(i);
  MoveAxis(pp.x[i], pp.xFrac[i], pp.vx[i]);
  MoveAxis(pp.y[i], pp.yFrac[i], pp.vy[i]);
  DrawLogoGlyph(i);
}

// End of piece move i (0-based) within a step: the moves share the step's time exactly.
constexpr uint32_t MoveEnd(uint32_t i) {
  return (i + 1) * machine::kLogoFlyStepCycles / kParticles;
}

int16_t HalfRandom() {
  return static_cast<int16_t>(static_cast<int16_t>(Random()) >> 1);
}

}  // namespace

void LogoAssemble() {
  ParticlePoolData& pp = g.ParticlePool;
  for (int i = 0; i < kParticles; ++i) {
    pp.x[i] = static_cast<int16_t>(data::LogoHomes.x[i]);
    pp.y[i] = static_cast<int16_t>(data::LogoHomes.y[i]);
    pp.xFrac[i] = 0;
    pp.yFrac[i] = 0;
    DrawLogoGlyph(i);
  }
}

pc::Task LogoScatter() {
  ParticlePoolData& pp = g.ParticlePool;
  for (int i = 0; i < kParticles; ++i) {
    pp.vx[i] = HalfRandom();
    pp.vy[i] = HalfRandom();
  }
  co_await PagePause();
  co_await LogoFly();
  // The way back: -16,384 is the smallest velocity, so the negation never overflows.
  for (int i = 0; i < kParticles; ++i) {
    pp.vx[i] = static_cast<int16_t>(-pp.vx[i]);
    pp.vy[i] = static_cast<int16_t>(-pp.vy[i]);
  }
}

pc::Task LogoFly() {
  for (int step = 0; step < kFlySteps; ++step) {
    uint32_t done = 0;
    for (int i = 0; i < kParticles; ++i) {
      // WaitWhilePaused, with its frame only while paused: this runs 2,700 times a flight.
      PC.EnableInterrupts();
      if (g.paused & 1) co_await WaitWhilePaused();
      MovePiece(i);
      uint32_t end = MoveEnd(static_cast<uint32_t>(i));
      co_await PC.Pace(end - done);
      done = end;
    }
  }
}

}  // namespace nd
