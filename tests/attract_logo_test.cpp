// The title logo's flight: thirty steps out on random velocities, thirty back on the same
// velocities reversed, and every piece exactly at home again, also after F7 held it.
#include <gtest/gtest.h>

#include <cstring>

#include "attract/logo.hpp"
#include "attract/pages.hpp"
#include "attract_support.hpp"
#include "data/logo_homes.hpp"
#include "machine/keyboard.hpp"

namespace nd {
namespace {

using namespace testing;
using pc::PC;

void ExpectLogoAtHome() {
  const ParticlePoolData& pp = g.ParticlePool;
  for (int i = 0; i < kParticles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(pp.x[i], data::LogoHomes.x[i]);
    ASSERT_EQ(pp.y[i], data::LogoHomes.y[i]);
    ASSERT_EQ(pp.xFrac[i], 0);
    ASSERT_EQ(pp.yFrac[i], 0);
  }
}

bool LogoAwayFromHome() {
  const ParticlePoolData& pp = g.ParticlePool;
  for (int i = 0; i < kParticles; ++i) {
    if (pp.x[i] != data::LogoHomes.x[i] || pp.y[i] != data::LogoHomes.y[i]) return true;
  }
  return false;
}

Screen TitleWithLogoAtHome() {
  return StarsAndMenuBar() ^ Picture(TitlePage) ^ Picture(LogoAssemble);
}

TEST(AttractLogo, ComesBackExactlyHomeAfterItsTwoFlights) {
  PowerOn();
  RunTo(kPause + kFlight - 1);
  EXPECT_TRUE(LogoAwayFromHome());
  // The velocities drawn for the flight: half a random word each, so at most two pixels a step.
  int16_t vx[kParticles];
  for (int i = 0; i < kParticles; ++i) {
    vx[i] = g.ParticlePool.vx[i];
    EXPECT_GE(vx[i], -16384);
    EXPECT_LE(vx[i], 16383);
  }
  RunTo(kHomeAgain);
  ExpectLogoAtHome();
  for (int i = 0; i < kParticles; ++i) EXPECT_EQ(g.ParticlePool.vx[i], -vx[i]);
  EXPECT_EQ(Differences(PC.video, TitleWithLogoAtHome()), 0);
}

TEST(AttractLogo, F7FreezesItHalfwayAndItStillLandsExactlyHome) {
  PowerOn();
  RunTo(kPause + kFlight / 2);
  Press(scan::kF7);
  RunTicks(2);
  Release(scan::kF7);
  ASSERT_EQ(g.paused & 1, 1);
  ParticlePoolData frozen = g.ParticlePool;
  uint8_t frame = g.planetFrame;
  uint64_t frozenAt = PC.Now();

  // While it stands, the menu tick goes on: the planet turns and the option keys work.
  Press(scan::kF5);
  RunTicks(100);
  Release(scan::kF5);
  RunTicks(1);
  EXPECT_EQ(std::memcmp(&frozen, &g.ParticlePool, sizeof frozen), 0);
  EXPECT_NE(g.planetFrame, frame);
  EXPECT_EQ(g.Options & 1, 1);

  Press(scan::kF7);
  RunTicks(2);
  Release(scan::kF7);
  ASSERT_EQ(g.paused & 1, 0);
  RunTicks(2);
  EXPECT_NE(std::memcmp(&frozen, &g.ParticlePool, sizeof frozen), 0);  // flying on

  uint64_t held = PC.Now() - frozenAt;
  RunTo(kHomeAgain + held + kPause / 2);  // well inside the pause after the flight back
  ExpectLogoAtHome();
  Screen expected = TitleWithLogoAtHome();
  EXPECT_EQ(Differences(PC.video, expected), 0);
}

// The flight alone, on velocities chosen by the test.
pc::Task FlyOutAndBack() {
  LogoAssemble();
  co_await LogoFly();
  for (int i = 0; i < kParticles; ++i) {
    g.ParticlePool.vx[i] = static_cast<int16_t>(-g.ParticlePool.vx[i]);
    g.ParticlePool.vy[i] = static_cast<int16_t>(-g.ParticlePool.vy[i]);
  }
  co_await LogoFly();
}

// Piece 0 moves first in every step, so just before step k + 1 begins it has moved k times.
TEST(AttractLogo, MovesEightTimesItsVelocityPerStepAndReturnsWithTheFractions) {
  for (int16_t v :
       {int16_t{-16384}, int16_t{16383}, int16_t{1}, int16_t{-1}, int16_t{0}, int16_t{5000}}) {
    SCOPED_TRACE(v);
    PC.Reset();
    ResetGameState();
    BuildRowTable();
    for (int i = 0; i < kParticles; ++i) {
      g.ParticlePool.vx[i] = v;
      g.ParticlePool.vy[i] = static_cast<int16_t>(-v);
    }
    PC.Start(FlyOutAndBack);
    for (int step = 1; step <= 30; ++step) {
      RunTo(step * uint64_t{machine::kLogoFlyStepCycles} - 1);
      int64_t moved = int64_t{v} * 8 * step;  // in 1/65536 pixel
      ASSERT_EQ(g.ParticlePool.x[0], data::LogoHomes.x[0] + (moved >> 16)) << "step " << step;
      ASSERT_EQ(g.ParticlePool.xFrac[0], static_cast<uint16_t>(moved)) << "step " << step;
      ASSERT_EQ(g.ParticlePool.y[0], data::LogoHomes.y[0] + (-moved >> 16)) << "step " << step;
    }
    RunTo(60 * uint64_t{machine::kLogoFlyStepCycles});
    ASSERT_EQ(PC.State(), pc::RunState::Finished);
    ExpectLogoAtHome();
    EXPECT_EQ(PC.video, Picture(LogoAssemble));
  }
}

// Within a step the 90 moves share its four ticks exactly: move i (from 0) of a step comes at
// i * step / 90 (rounded down) into it, not a cycle earlier or later.
TEST(AttractLogo, EachPieceMovesAtItsOwnShareOfTheStep) {
  PC.Reset();
  ResetGameState();
  BuildRowTable();
  const int16_t v = 16383;  // one step moves a piece by 131,064 / 65,536 pixels
  for (int i = 0; i < kParticles; ++i) g.ParticlePool.vx[i] = v;
  PC.Start(FlyOutAndBack);
  auto expectMoves = [&](int piece, int64_t moves, uint64_t at) {
    int64_t moved = int64_t{v} * 8 * moves;
    ASSERT_EQ(g.ParticlePool.x[piece], data::LogoHomes.x[piece] + (moved >> 16))
        << "piece " << piece << " at " << at;
    ASSERT_EQ(g.ParticlePool.xFrac[piece], static_cast<uint16_t>(moved))
        << "piece " << piece << " at " << at;
  };
  const uint64_t stepCycles = machine::kLogoFlyStepCycles;
  for (int step : {0, 1, 17, 29}) {
    for (int i = 0; i < kParticles; ++i) {
      uint64_t at = step * stepCycles + i * stepCycles / kParticles;
      if (at > 0) {
        RunTo(at - 1);
        expectMoves(i, step, at - 1);
      }
      RunTo(at);
      expectMoves(i, step + 1, at);
    }
  }
}

}  // namespace
}  // namespace nd
