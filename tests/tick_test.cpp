// The game tick: turning and thrust, movement and wrap-around, drains, timers, the warning.
#include "arena/tick.hpp"

#include <gtest/gtest.h>

#include "arena/angles.hpp"
#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "machine/sound.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

class TickTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
    g.LabelFlags = 0x0F;
    g.soundOn = 1;  // with sound off every tick drops the pending effects
  }
  // Runs ticks so that the last one has the given tick count.
  void TickTo(uint8_t last) {
    do GameTimerIsr();
    while (g.tick != last);
  }
};

TEST_F(TickTest, LastUnitOfEnergyGivesNoThrustThatTick) {
  o.drive[0] = 3;  // impulse and cloak
  o.energy[0] = 1;
  g.tick = 31;
  GameTimerIsr();
  EXPECT_EQ(o.energy[0], 0);
  EXPECT_EQ(o.vxFrac[0], 0);
  GameTimerIsr();
  EXPECT_EQ(o.vxFrac[0], 4095);
  EXPECT_EQ(o.energy[0], 0);
}

TEST_F(TickTest, EmptyStoreStillThrustsAndDrainsBelowZero) {
  o.drive[0] = 3;
  o.energy[0] = 0;
  g.tick = 31;
  GameTimerIsr();
  EXPECT_EQ(o.energy[0], -2);
  EXPECT_EQ(o.vxFrac[0], 4095);
}

TEST_F(TickTest, ThrustNeverTakesTheIntegerWordPastSeven) {
  struct Case {
    Angle heading;
    int16_t vx;
    uint16_t vxFrac;
    int16_t expectVx;
    uint16_t expectFrac;
  };
  const Case cases[] = {
      {0, 7, 0xF800, 7, 0x07FF},  // the sum would be 8: only the fraction moves
      {128, -7, 0, -7, 0xF000},   // the sum would be -8
      {0, 3, 0xF800, 4, 0x07FF},  // within the limit the carry reaches the integer word
  };
  for (const Case& c : cases) {
    SetUp();
    o.heading[0] = c.heading;
    o.drive[0] = 1;
    o.vx[0] = c.vx;
    o.vxFrac[0] = c.vxFrac;
    o.x[0] = o.drawnX[0] = 300;
    GameTimerIsr();
    EXPECT_EQ(o.vx[0], c.expectVx) << int{c.heading};
    EXPECT_EQ(o.vxFrac[0], c.expectFrac) << int{c.heading};
  }
}

TEST_F(TickTest, MoveWrapsIntoTheBand) {
  struct Case {
    int16_t p, v, expected;
    bool column;
  };
  const Case cases[] = {{631, 1, 8, true},   {8, -1, 631, true},  {10, -12, 14, true},
                        {191, 1, 8, false},  {8, -1, 191, false}, {0, -1, 15, true},
                        {300, 2, 302, true}, {100, -3, 97, false}};
  for (const Case& c : cases) {
    o.x[1] = o.drawnX[1] = 300;
    o.y[1] = o.drawnY[1] = 100;
    o.vx[1] = o.vy[1] = 0;
    (c.column ? o.x[1] : o.y[1]) = c.p;
    (c.column ? o.vx[1] : o.vy[1]) = c.v;
    MoveObject(1);
    EXPECT_EQ(c.column ? o.x[1] : o.y[1], c.expected) << c.p << " + " << c.v;
  }
}

TEST_F(TickTest, MovedIsSetOnlyWhenTheObjectReachesAnotherPixel) {
  o.vxFrac[0] = 0x4000;
  MoveObject(0);
  EXPECT_EQ(o.moved[0], 0);
  o.vx[0] = 1;
  MoveObject(0);
  EXPECT_EQ(o.moved[0], 1);
  o.vx[0] = -1;
  o.vxFrac[0] = 0;
  MoveObject(0);  // back on the drawn pixel, but `moved` is never cleared here
  EXPECT_EQ(o.x[0], o.drawnX[0]);
  EXPECT_EQ(o.moved[0], 1);
}

TEST_F(TickTest, RechargeOnEvery256thTick) {
  struct Case {
    int8_t before, after;
  };
  const Case cases[] = {{0, 0}, {127, 127}, {-2, -2}, {126, 127}, {-1, 0}, {50, 51}};
  for (const Case& c : cases) {
    o.energy[8] = c.before;
    o.state[8] = 0;  // regardless of the ship's state
    g.tick = 255;
    GameTimerIsr();
    EXPECT_EQ(o.energy[8], c.after) << int{c.before};
  }
}

TEST_F(TickTest, TorpedoLivesCountEvery16thTickAndStopAtZero) {
  o.state[3] = 1;
  o.life(3) = 2;
  o.state[12] = -1;  // fizzling: not counted
  o.life(12) = 5;
  g.tick = 0;
  TickTo(47);
  EXPECT_EQ(o.life(3), 0);
  EXPECT_EQ(o.life(12), 5);
}

TEST_F(TickTest, PhaserTimerHoldsAtTwentyUntilTheBeamIsErased) {
  o.phaserTimer[0] = 24;
  for (int i = 0; i < 10; ++i) GameTimerIsr();
  EXPECT_EQ(o.phaserTimer[0], 20);
  o.phaserTimer[0] = 19;
  for (int i = 0; i < 19; ++i) GameTimerIsr();
  EXPECT_EQ(o.phaserTimer[0], 0);
  GameTimerIsr();
  EXPECT_EQ(o.phaserTimer[0], -1);
  for (int i = 0; i < 5; ++i) GameTimerIsr();
  EXPECT_EQ(o.phaserTimer[0], -1);
}

TEST_F(TickTest, LowShieldBlinksItsLabelAndAsksForTheWarning) {
  o.shield[0] = 15;
  g.tick = 0;
  TickTo(32);
  EXPECT_TRUE(g.SoundFlags & kSoundWarning);
  EXPECT_EQ(g.LabelFlags & 1, 0);
  TickTo(64);
  EXPECT_EQ(g.LabelFlags & 1, 1);
  o.shield[0] = 16;
  TickTo(96);
  EXPECT_EQ(g.LabelFlags & 1, 1);  // steady again
  EXPECT_FALSE(g.SoundFlags & kSoundWarning);
}

TEST_F(TickTest, LabelComesBackWhenTheShieldRecovers) {
  o.shield[8] = 3;
  g.tick = 0;
  TickTo(32);
  EXPECT_EQ(g.LabelFlags & 2, 0);
  o.shield[8] = 20;
  TickTo(64);
  EXPECT_EQ(g.LabelFlags & 2, 2);
}

TEST_F(TickTest, ShipInHyperspaceNeitherBlinksNorWarns) {
  o.shield[0] = 1;
  o.state[0] = 0;
  g.tick = 0;
  TickTo(32);
  EXPECT_FALSE(g.SoundFlags & kSoundWarning);
  EXPECT_EQ(g.LabelFlags & 1, 1);
}

TEST_F(TickTest, PauseFreezesTheArenaButNotTheClockOrThePlanet) {
  g.paused = 1;
  g.Options = kOptionPlanet;
  o.vx[0] = 3;
  o.turnRate[0] = 2;
  o.phaserTimer[0] = 10;
  o.energy[0] = 50;
  g.tick = 255;
  pc::PC.SetTimeOfDay(100);
  for (int i = 0; i < 64; ++i) GameTimerIsr();
  EXPECT_EQ(o.x[0], 160);
  EXPECT_EQ(o.heading[0], 0);
  EXPECT_EQ(o.phaserTimer[0], 10);
  EXPECT_EQ(o.energy[0], 50);
  EXPECT_EQ(pc::PC.TimeOfDay(), 116u);
  EXPECT_EQ(g.planetFrame, 4);
  EXPECT_GT(testing::LitPixels(296, 83, 327, 114), 0);
}

TEST_F(TickTest, EveryTickSendsEndOfInterrupt) {
  for (int i = 0; i < 5; ++i) GameTimerIsr();
  EXPECT_EQ(pc::PC.endOfInterrupts, 5u);
}

TEST_F(TickTest, ATickDueDuringCommitPositionRunsWhollyAfterIt) {
  InstallGameTimer();
  pc::PC.Out(0x43, 0x36);
  pc::PC.Out(0x40, 0x06);
  pc::PC.Out(0x40, 0x40);
  o.vx[0] = 1;
  pc::PC.DisableInterrupts();
  pc::PC.AdvanceClock(16390);  // the tick falls due while interrupts are off
  CommitPosition(0);
  EXPECT_EQ(pc::PC.TimerInterrupts(), 0u);
  EXPECT_FALSE(pc::PC.InterruptsEnabled());  // the guard restored what it found
  pc::PC.EnableInterrupts();
  pc::PC.DeliverPending();
  EXPECT_EQ(pc::PC.TimerInterrupts(), 1u);
  EXPECT_EQ(o.x[0], 161);
  EXPECT_EQ(o.drawnX[0], 160);
  EXPECT_EQ(o.moved[0], 1);  // the move after the commit is not lost
}

}  // namespace
}  // namespace nd
