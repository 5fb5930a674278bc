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

// Every periodic step keyed to the tick count, watched tick by tick over two turns of the
// counter: impulse and cloak drain on every 32nd tick, ships recharge on the 256th, torpedo
// lives fall on every 16th; a ship's energy is never counted as a torpedo's life.
TEST_F(TickTest, DrainsRechargeAndLivesFallOnTheirOwnTicks) {
  struct Case {
    const char* what;
    int slot;
    uint8_t drive;
    int drainEvery32;  // units per 32nd tick
    bool recharges;
    bool lifeEvery16;
  };
  const Case cases[] = {
      {"impulse", 0, 1, 1, true, false},      {"cloak", 8, 2, 1, true, false},
      {"both", 0, 3, 2, true, false},         {"idle right ship", 8, 0, 0, true, false},
      {"left torpedo", 3, 0, 0, false, true}, {"right torpedo", 11, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SetUp();
    o.state[c.slot] = 1;
    o.drive[c.slot] = c.drive;
    o.energy[c.slot] = c.lifeEvery16 ? 40 : 100;
    g.tick = 0;
    for (int n = 1; n <= 512; ++n) {
      int8_t before = o.energy[c.slot];
      GameTimerIsr();
      int expected = 0;
      if (g.tick % 32 == 0) expected -= c.drainEvery32;
      if (g.tick == 0 && c.recharges) expected += 1;
      if (g.tick % 16 == 0 && c.lifeEvery16) expected -= 1;
      ASSERT_EQ(o.energy[c.slot] - before, expected) << c.what << " at tick " << int{g.tick};
    }
  }
}

TEST_F(TickTest, AbsentShipNeitherTurnsNorThrustsNorDrains) {
  o.state[0] = 0;
  o.turnRate[0] = 2;
  o.drive[0] = 3;
  o.energy[0] = 50;
  o.heading[0] = 10;
  g.tick = 1;
  TickTo(65);  // two 32nd ticks, no 256th
  EXPECT_EQ(o.heading[0], 10);
  EXPECT_EQ(o.energy[0], 50);
  EXPECT_EQ(Load(o.vx[0], o.vxFrac[0]).raw, 0);
  EXPECT_EQ(Load(o.vy[0], o.vyFrac[0]).raw, 0);
  EXPECT_EQ(o.x[0], 160);
}

// The turn comes first: the push follows the heading the ship has after this tick's turn.
TEST_F(TickTest, ThrustFollowsTheHeadingAfterTheTurn) {
  struct Case {
    Angle heading;
    int8_t turnRate;
    Angle turned;
    int32_t vx, vy;  // Cos and Sin of the new heading, divided by 8 and rounded down
  };
  const Case cases[] = {{62, 2, 64, 0, 4095},
                        {126, 2, 128, -4096, 0},
                        {194, -2, 192, 0, -4096},
                        {1, -2, 255, 4094, -101}};
  for (const Case& c : cases) {
    SetUp();
    o.heading[0] = c.heading;
    o.turnRate[0] = c.turnRate;
    o.drive[0] = 1;
    g.tick = 1;
    GameTimerIsr();
    EXPECT_EQ(o.heading[0], c.turned);
    EXPECT_EQ(Load(o.vx[0], o.vxFrac[0]).raw, c.vx) << int{c.heading};
    EXPECT_EQ(Load(o.vy[0], o.vyFrac[0]).raw, c.vy) << int{c.heading};
  }
}

// The shield is read as an unsigned byte: a negative shield is not low, it is gone.
TEST_F(TickTest, WarningComparesTheShieldUnsigned) {
  struct Case {
    int8_t shield;
    bool warns;
  };
  const Case cases[] = {{-1, false}, {-128, false}, {0, true},
                        {15, true},  {16, false},   {127, false}};
  for (const Case& c : cases) {
    SetUp();
    o.shield[0] = c.shield;
    g.tick = 31;
    GameTimerIsr();
    EXPECT_EQ((g.SoundFlags & kSoundWarning) != 0, c.warns) << int{c.shield};
    EXPECT_EQ(g.LabelFlags & 1, c.warns ? 0 : 1) << int{c.shield};  // a warning blinks the label
  }
}

// Gravity reads the position the move has just made, and needs only its own option bit.
TEST_F(TickTest, GravityPullsFromThePositionAfterTheMove) {
  struct Case {
    uint8_t options;
    int16_t x, y, vx, vy;
    int32_t pullX, pullY;  // added to the velocity, in 1/65536 pixel per tick
  };
  const Case cases[] = {
      {kOptionGravity, 311, 91, 8, 8, 0, 0},  // lands on the centre: no pull
      {kOptionGravity, 100, 50, 0, 0, 8 * 219, 8 * 49},
      {kOptionGravity, 631, 99, 0, 0, -2496, 0},
      {kOptionGravity | kOptionPlanet, 100, 50, 0, 0, 8 * 219, 8 * 49},
      {kOptionPlanet, 100, 50, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    g.Options = c.options;
    g.tick = 1;
    o.state[3] = 1;
    o.x[3] = o.drawnX[3] = c.x;
    o.y[3] = o.drawnY[3] = c.y;
    o.vx[3] = c.vx;
    o.vy[3] = c.vy;
    GameTimerIsr();
    EXPECT_EQ(Load(o.vx[3], o.vxFrac[3]).raw, c.vx * 65536 + c.pullX) << c.x << "," << c.y;
    EXPECT_EQ(Load(o.vy[3], o.vyFrac[3]).raw, c.vy * 65536 + c.pullY) << c.x << "," << c.y;
  }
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
