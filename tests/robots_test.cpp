// The robot pilots: balancing, the threat search, aiming and their random draws.
#include "pilots/robots.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "arena/angles.hpp"
#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "arena/random.hpp"
#include "pilots/controls.hpp"
#include "support/driver.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

class RobotsTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
    g.tick = 1;  // no transfers unless a test asks for them
    g.RobotFlags = 3;
  }
  void Place(int slot, int16_t x, int16_t y) {
    o.state[slot] = 1;
    o.x[slot] = o.drawnX[slot] = x;
    o.y[slot] = o.drawnY[slot] = y;
  }
  // Sets the generator so that the n-th draw of the next poll passes `wanted`, and the others
  // neither thrust nor jump. All five bytes are searched: from a clock seed alone some draws
  // (a first low byte of 0, for one) can never come.
  template <typename Want>
  void SeedForDraw(int n, int draws, Want wanted) {
    std::mt19937 bytes(12345);
    for (;;) {
      uint32_t word = bytes();
      RandomStateData start = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24),
                               static_cast<uint8_t>(bytes())};
      g.RandomState = start;
      bool ok = true;
      for (int i = 0; i < draws && ok; ++i) {
        uint16_t r = Random();
        bool isJump = i == draws - 1;
        if (i == n) {
          ok = wanted(r);
        } else if (isJump) {
          ok = (r & 0x3FF) != 0;
        } else {
          ok = (r & 0xFF) >= 16;
        }
      }
      if (ok) {
        g.RandomState = start;
        return;
      }
    }
  }
  int Torpedoes(int side) {
    int n = 0;
    for (int t = 8 * side + 1; t < 8 * side + 8; ++t) n += o.state[t] > 0;
    return n;
  }
};

TEST_F(RobotsTest, LeftRobotShootsTheFirstThreatWithinReach) {
  struct Case {
    int16_t dx, dy;
    bool threat;
  };
  const Case cases[] = {{50, 50, true}, {95, 0, true},  {96, 0, false},
                        {0, -95, true}, {0, 96, false}, {-60, 10, true}};
  for (const Case& c : cases) {
    SetUp();
    o.shield[0] = o.energy[0] = 40;
    Place(8, 480, 180);
    Place(12, static_cast<int16_t>(200 + c.dx), static_cast<int16_t>(100 + c.dy));
    o.x[0] = 200;
    o.y[0] = 100;
    LeftRobot();
    EXPECT_EQ(o.phaserTimer[0] == 24, c.threat) << c.dx << "," << c.dy;
    Angle aim = c.threat ? AngleFromDelta(c.dx, c.dy) : Angle{0};
    EXPECT_EQ(o.heading[0], aim) << c.dx << "," << c.dy;
  }
}

TEST_F(RobotsTest, LeftRobotVisitsTheRightShipBeforeItsTorpedoes) {
  o.x[0] = 200;
  o.y[0] = 100;
  Place(8, 200, 150);  // straight below: heading 64
  Place(9, 250, 100);  // to the right: heading 0
  LeftRobot();
  EXPECT_EQ(o.heading[0], 64);
}

TEST_F(RobotsTest, LeftRobotWithNothingLeftOnlyStopsItsEngine) {
  o.energy[0] = 0;
  o.shield[0] = 0;
  o.drive[0] = 1;
  Place(9, 210, 50);
  RandomStateData before = g.RandomState;
  LeftRobot();
  EXPECT_EQ(o.drive[0], 0);
  EXPECT_EQ(o.heading[0], 0);
  EXPECT_EQ(g.RandomState.r1, before.r1);  // no draws at a zero-energy stop
}

TEST_F(RobotsTest, BalancingRunsFirstAndFollowsTheTransferGate) {
  o.energy[0] = 0;
  o.shield[0] = 20;
  g.tick = 4;
  Place(9, 170, 60);
  LeftRobot();
  EXPECT_EQ(o.shield[0], 19);
  EXPECT_EQ(o.heading[0], AngleFromDelta(10, 14));  // the poll went on to aim...
  EXPECT_EQ(o.phaserTimer[0], 24);                  // ...and fire with its one unit
  EXPECT_EQ(o.energy[0], 0);
}

TEST_F(RobotsTest, NegativeEnergyMovesNothing) {
  for (int side : {0, 1}) {
    SetUp();
    g.tick = 8;
    o.energy[8 * side] = -1;
    o.shield[8 * side] = 20;
    RunRobot(side);
    EXPECT_EQ(o.energy[8 * side], -1);
    EXPECT_EQ(o.shield[8 * side], 20);
  }
}

TEST_F(RobotsTest, RightRobotFacesTheLeftShipAndPicksItsWeaponByDistance) {
  struct Case {
    int16_t dx, dy;
    bool phaser;
    Angle heading;
  };
  const Case cases[] = {{200, 0, false, 0}, {-60, -60, true, 160}, {0, -98, false, 192}};
  for (const Case& c : cases) {
    SetUp();
    o.x[8] = 300;
    o.y[8] = 138;
    o.x[0] = static_cast<int16_t>(300 + c.dx);
    o.y[0] = static_cast<int16_t>(138 + c.dy);
    o.shield[8] = o.energy[8] = 60;
    SeedForDraw(1, 3, [](uint16_t r) { return (r & 0xFF) < 8; });
    RightRobot();
    EXPECT_EQ(o.heading[8], c.heading) << c.dx << "," << c.dy;
    EXPECT_EQ(o.phaserTimer[8] == 24, c.phaser) << c.dx << "," << c.dy;
    EXPECT_EQ(Torpedoes(1), c.phaser ? 0 : 1) << c.dx << "," << c.dy;
  }
}

// The fire draw is the second of the right robot's poll: a low byte of 7 attacks, 8 does not,
// whichever weapon the distance picks.
TEST_F(RobotsTest, RightRobotAttacksOnlyWhenTheFireDrawIsBelowEight) {
  struct Case {
    int16_t dx;  // from the right ship to the left one
    int lowByte;
    bool phaser, photon;
  };
  const Case cases[] = {{-60, 7, true, false},  {-60, 8, false, false},  {-60, 0, true, false},
                        {-200, 7, false, true}, {-200, 8, false, false}, {-200, 255, false, false}};
  for (const Case& c : cases) {
    SetUp();
    o.x[8] = 300;
    o.y[8] = 138;
    o.x[0] = static_cast<int16_t>(300 + c.dx);
    o.y[0] = 138;
    o.shield[8] = o.energy[8] = 60;
    SeedForDraw(1, 3, [&](uint16_t r) { return (r & 0xFF) == c.lowByte; });
    RightRobot();
    EXPECT_EQ(o.phaserTimer[8] == 24, c.phaser) << c.dx << ": " << c.lowByte;
    EXPECT_EQ(Torpedoes(1), c.photon ? 1 : 0) << c.dx << ": " << c.lowByte;
  }
}

TEST_F(RobotsTest, TwoPhotonAttacksInARowLaunchOnce) {
  o.x[0] = 100;
  o.y[0] = 40;
  o.shield[8] = o.energy[8] = 60;
  SeedForDraw(1, 3, [](uint16_t r) { return (r & 0xFF) < 8; });
  RightRobot();
  ASSERT_EQ(Torpedoes(1), 1);
  SeedForDraw(1, 3, [](uint16_t r) { return (r & 0xFF) < 8; });
  RightRobot();
  EXPECT_EQ(Torpedoes(1), 1);  // the latch from the first attack still holds
  SeedForDraw(1, 3, [](uint16_t r) { return (r & 0xFF) >= 8; });
  RightRobot();
  SeedForDraw(1, 3, [](uint16_t r) { return (r & 0xFF) < 8; });
  RightRobot();
  EXPECT_EQ(Torpedoes(1), 2);
}

TEST_F(RobotsTest, RightRobotAimsWhereTheJumpingShipWillAppear) {
  o.state[0] = 0;
  o.x[0] = 480;
  o.y[0] = 20;
  RightRobot();
  EXPECT_EQ(o.heading[8], 192);
  EXPECT_EQ(o.turnRate[8], 0);
  EXPECT_EQ(o.moved[8], 1);
}

// The thrust draw is the first of a poll: a low byte below 16 switches impulse on, anything else
// off, for either robot.
TEST_F(RobotsTest, ImpulseWhenTheThrustDrawIsBelowSixteen) {
  struct Case {
    int side;
    int lowByte;
    bool impulse;
  };
  const Case cases[] = {{0, 15, true}, {0, 16, false}, {0, 0, true},
                        {1, 15, true}, {1, 16, false}, {1, 255, false}};
  for (const Case& c : cases) {
    SetUp();
    o.drive[8 * c.side] = c.impulse ? 0 : 1;  // the draw must change it
    SeedForDraw(0, c.side == 0 ? 2 : 3, [&](uint16_t r) { return (r & 0xFF) == c.lowByte; });
    RunRobot(c.side);
    EXPECT_EQ((o.drive[8 * c.side] & 1) != 0, c.impulse) << c.side << ": " << c.lowByte;
  }
}

// The jump draw is the last of a poll: only all ten low bits clear jump; bits above them do
// not count, bits 8 and 9 do.
TEST_F(RobotsTest, JumpWhenTheLowTenBitsOfTheLastDrawAreZero) {
  struct Case {
    int side;
    uint16_t mask, value;
    bool jumps;
  };
  const Case cases[] = {{0, 0x3FF, 0x000, true},  {0, 0x7FF, 0x400, true},
                        {0, 0x3FF, 0x100, false}, {0, 0x3FF, 0x200, false},
                        {1, 0x3FF, 0x000, true},  {1, 0x3FF, 0x300, false}};
  for (const Case& c : cases) {
    SetUp();
    const int s = 8 * c.side;
    const int draws = c.side == 0 ? 2 : 3;
    SeedForDraw(draws - 1, draws, [&](uint16_t r) { return (r & c.mask) == c.value; });
    RunRobot(c.side);
    EXPECT_EQ(o.state[s] == 0, c.jumps) << c.side << ": " << c.value;
    EXPECT_EQ(o.energy[s], c.jumps ? 119 : 127) << c.side << ": " << c.value;
    EXPECT_EQ(c.side == 0 ? g.hyperCountLeft : g.hyperCountRight, c.jumps ? 1 : 0);
  }
}

// Aimed, then stopped: with nothing to spend the right robot lets go of impulse and the photon
// key and draws nothing.
TEST_F(RobotsTest, RightRobotAtZeroEnergyStopsAfterAiming) {
  o.energy[8] = 0;
  o.shield[8] = 0;
  o.drive[8] = 1;
  o.keyLatch[8] = 1;
  o.x[0] = 180;
  o.y[0] = 138;
  RandomStateData before = g.RandomState;
  RightRobot();
  EXPECT_EQ(o.heading[8], 128);
  EXPECT_EQ(o.drive[8] & 1, 0);
  EXPECT_EQ(o.keyLatch[8] & 1, 0);
  EXPECT_EQ(Torpedoes(1), 0);
  EXPECT_EQ(o.energy[8], 0);
  EXPECT_EQ(std::memcmp(&before, &g.RandomState, sizeof before), 0);
}

// Whatever it draws and whatever comes near, the left robot fires only its phaser.
TEST_F(RobotsTest, LeftRobotNeverLaunchesOrCloaks) {
  Place(8, 200, 80);
  Place(10, 130, 30);
  for (uint32_t seed = 1; seed <= 4000; ++seed) {
    g.RandomState = {};
    SeedRandom(seed * 7919);
    g.tick = static_cast<uint8_t>(seed);
    o.state[0] = 1;
    o.energy[0] = static_cast<int8_t>(seed % 40);
    o.phaserTimer[0] = -1;
    LeftRobot();
    ASSERT_EQ(Torpedoes(0), 0) << seed;
    ASSERT_EQ(o.drive[0] & 2, 0) << seed;
    ASSERT_EQ(o.keyLatch[0] & 1, 0) << seed;
  }
}

TEST(RobotGame, RobotsFightToAWinnerWithAConsistentTable) {
  testing::Driver d(31337);
  g.RobotFlags = 3;
  g.Options = kOptionPlanet | kOptionGravity;
  d.StartGame();
  ASSERT_TRUE(d.InGame());
  int ticks = 0;
  while (d.InGame() && ticks < 200000) {
    d.RunTicks(50);
    ticks += 50;
    for (int t = 0; t < kSlots; ++t) {
      if (t == 0 || t == 8) continue;
      int8_t s = g.ObjectTable.state[t];
      ASSERT_TRUE(s == 0 || s == 1 || s == -1) << "slot " << t << " state " << int{s};
    }
  }
  EXPECT_TRUE(d.InAttractMode());
  EXPECT_EQ(g.scoreLeft + g.scoreRight, 1);
  const ObjectTableData& o = g.ObjectTable;
  int loser = g.scoreLeft ? 8 : 0;
  EXPECT_EQ(o.state[loser], 0);
  EXPECT_LT(o.shield[loser], 0);
}

}  // namespace
}  // namespace nd
