// Every limit of the arena at its edges, in both signs: the velocity's integer word under
// thrust, the band the objects wrap around, the screen the pushed ships wrap around, and the
// sizes of the contact boxes and of the left robot's reach.
#include <gtest/gtest.h>

#include <string>

#include "arena/angles.hpp"
#include "arena/object_table.hpp"
#include "arena/tick.hpp"
#include "combat/collisions.hpp"
#include "display/sprites.hpp"
#include "pilots/controls.hpp"
#include "pilots/robots.hpp"
#include "support/driver.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

class LimitsTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
    g.LabelFlags = 0x0F;
    g.soundOn = 1;
    g.tick = 1;  // no drain, warning, recharge or life count on the next tick
  }
  void Place(int slot, int x, int y) {
    o.state[slot] = 1;
    o.x[slot] = o.drawnX[slot] = static_cast<int16_t>(x);
    o.y[slot] = o.drawnY[slot] = static_cast<int16_t>(y);
  }
};

// Thrust adds about 1/16 pixel a tick; the integer word may become -7 or 7 and no more, and a
// word that is already further out (gravity has no limit) keeps its value.
TEST_F(LimitsTest, ThrustTakesTheIntegerWordToSevenExactlyAndNoFurther) {
  struct Case {
    Angle heading;  // 0 and 128 thrust along x, 64 and 192 along y
    int16_t v;
    uint16_t frac;
    int16_t expectV;
    uint16_t expectFrac;
  };
  const Case
      cases[] =
          {
              {0, 6, 0xF800, 7, 0x07FF},      // the carry reaches 7: allowed
              {0, 7, 0xF800, 7, 0x07FF},      // 8 would be past it: the fraction alone moves
              {128, -6, 0x0000, -7, 0xF000},  // the borrow reaches -7: allowed
              {128, -7, 0x0000, -7, 0xF000},  // -8 would be past it
              {64, 6, 0xF800, 7, 0x07FF},
              {64, 7, 0xF800, 7, 0x07FF},
              {192, -6, 0x0000, -7, 0xF000},
              {192, -7, 0x0000, -7, 0xF000},
              {0, 9, 0xF800, 9, 0x07FF},  // beyond the limit already: kept, not brought back
              {128, -9, 0x0000, -9, 0xF000},
              {128, 8, 0x0000, 7, 0xF000},  // thrust back into the limit is taken
              {0, -8, 0xF800, -7, 0x07FF},
          };
  for (int ship : {kLeftShip, kRightShip}) {
    for (const Case& c : cases) {
      SetUp();
      const bool alongX = c.heading == 0 || c.heading == 128;
      o.heading[ship] = c.heading;
      o.drive[ship] = 1;
      (alongX ? o.vx : o.vy)[ship] = c.v;
      (alongX ? o.vxFrac : o.vyFrac)[ship] = c.frac;
      GameTimerIsr();
      const std::string what = "ship " + std::to_string(ship) + " heading " +
                               std::to_string(c.heading) + " from " + std::to_string(c.v);
      EXPECT_EQ((alongX ? o.vx : o.vy)[ship], c.expectV) << what;
      EXPECT_EQ((alongX ? o.vxFrac : o.vyFrac)[ship], c.expectFrac) << what;
      // Along the axis these headings do not thrust, the reading is 0.
      EXPECT_EQ((alongX ? o.vy : o.vx)[ship], 0) << what;
      EXPECT_EQ((alongX ? o.vyFrac : o.vxFrac)[ship], 0) << what;
    }
  }
}

// The sum of a move is brought back by the screen's size when negative, then into the band of
// columns 8..631 and rows 8..191.
TEST_F(LimitsTest, TheBandWrapsAtEachEdgeOnBothAxes) {
  struct Case {
    int from, by, expected;
  };
  const Case columns[] = {{8, 0, 8},      {631, 0, 631}, {631, 1, 8},    {8, -1, 631},
                          {8, -8, 624},   {8, -9, 15},   {8, -16, 8},    {8, -17, 631},
                          {8, -108, 540}, {631, 8, 15},  {600, 31, 631}, {600, 32, 8}};
  const Case rows[] = {{8, 0, 8},    {191, 0, 191},  {191, 1, 8}, {8, -1, 191},
                       {8, -8, 184}, {8, -9, 15},    {8, -16, 8}, {8, -17, 191},
                       {191, 8, 15}, {180, 11, 191}, {180, 12, 8}};
  for (int s : {kLeftShip, 5, kRightShip, 15}) {
    for (const Case& c : columns) {
      SetUp();
      Place(s, c.from, 100);
      o.vx[s] = static_cast<int16_t>(c.by);
      MoveObject(s);
      EXPECT_EQ(o.x[s], c.expected) << "column " << c.from << " + " << c.by;
      EXPECT_EQ(o.y[s], 100);
    }
    for (const Case& c : rows) {
      SetUp();
      Place(s, 300, c.from);
      o.vy[s] = static_cast<int16_t>(c.by);
      MoveObject(s);
      EXPECT_EQ(o.y[s], c.expected) << "row " << c.from << " + " << c.by;
      EXPECT_EQ(o.x[s], 300);
    }
  }
}

// A bounce pushes each ship two pixels; a push past the screen's edge wraps round the whole
// screen (640 or 200), not the band.
TEST_F(LimitsTest, APushWrapsRoundTheScreenAtBothEdges) {
  struct Case {
    int lx, ly, rx, ry;
    int expectLx, expectLy, expectRx, expectRy;
  };
  const Case cases[] = {
      {1, 100, 1, 100, 639, 98, 3, 102},      // equal: the left ship gives way, below 0
      {638, 100, 638, 100, 636, 98, 0, 102},  // the right ship reaches 640
      {300, 1, 300, 1, 298, 199, 302, 3},    {300, 198, 300, 198, 298, 196, 302, 0},
      {0, 100, 10, 100, 638, 98, 12, 102},  // the right ship further on
      {10, 100, 0, 100, 12, 98, 638, 102},  // the right ship nearer: it gives way
  };
  for (const Case& c : cases) {
    SetUp();
    Place(kLeftShip, c.lx, c.ly);
    Place(kRightShip, c.rx, c.ry);
    Collisions();
    const std::string what = std::to_string(c.lx) + "," + std::to_string(c.ly) + " and " +
                             std::to_string(c.rx) + "," + std::to_string(c.ry);
    EXPECT_EQ(o.x[kLeftShip], c.expectLx) << what;
    EXPECT_EQ(o.y[kLeftShip], c.expectLy) << what;
    EXPECT_EQ(o.x[kRightShip], c.expectRx) << what;
    EXPECT_EQ(o.y[kRightShip], c.expectRy) << what;
  }
}

// The square contact boxes: one pixel short of the range touches, the range itself does not,
// on either axis and to either side.
TEST_F(LimitsTest, EveryContactBoxEndsAtItsRangeOnBothAxesAndBothSides) {
  struct Box {
    const char* what;
    int a, b, range;
  };
  const Box boxes[] = {{"ship and ship", kLeftShip, kRightShip, 16},
                       {"right torpedo and left ship", 15, kLeftShip, 8},
                       {"left torpedo and left ship", 1, kLeftShip, 8},
                       {"left torpedo and right ship", 7, kRightShip, 8},
                       {"right torpedo and right ship", 9, kRightShip, 8},
                       {"left torpedo and right torpedo", 1, 15, 6}};
  for (const Box& box : boxes) {
    for (int distance : {box.range - 1, box.range}) {
      for (int sign : {1, -1}) {
        for (bool alongX : {true, false}) {
          SetUp();
          o.state[kLeftShip] = o.state[kRightShip] = 0;  // only the two of the box in play
          const int d = sign * distance;
          Place(box.a, 300, 100);
          Place(box.b, alongX ? 300 + d : 300, alongX ? 100 : 100 + d);
          if (box.a != kLeftShip && box.a != kRightShip) ToggleTorpedo(box.a);
          if (box.b != kLeftShip && box.b != kRightShip) ToggleTorpedo(box.b);
          Collisions();
          const bool touch = distance < box.range;
          const std::string what =
              std::string(box.what) + (alongX ? " x " : " y ") + std::to_string(d);
          if (box.b == kRightShip && box.a == kLeftShip) {
            EXPECT_EQ(o.moved[kLeftShip], touch ? 1 : 0) << what;
          } else if (box.b == kLeftShip || box.b == kRightShip) {
            EXPECT_EQ(o.shield[box.b], touch ? 27 : 31) << what;
            EXPECT_EQ(o.state[box.a], touch ? -1 : 1) << what;
          } else {
            EXPECT_EQ(o.state[box.a], touch ? -1 : 1) << what;
            EXPECT_EQ(o.state[box.b], touch ? -1 : 1) << what;
          }
        }
      }
    }
  }
}

// Every action's energy bound at its edge: the last value that may act and the first that may
// not, for both ships; a transfer stops where either store would leave 0..127.
TEST_F(LimitsTest, EveryActionActsAtItsEnergyBoundAndNotPastIt) {
  struct Case {
    const char* what;
    Control control;
    int8_t shield, energy;
    int8_t expectShield, expectEnergy;
  };
  const Case cases[] = {
      {"phaser with 1", Control::FirePhasers, 31, 1, 31, 0},
      {"phaser with 0", Control::FirePhasers, 31, 0, 31, 0},
      {"photon with 0", Control::FirePhotons, 31, 0, 31, -1},
      {"photon with -1", Control::FirePhotons, 31, -1, 31, -1},
      {"hyperspace with 8", Control::HyperSpace, 31, 8, 31, 0},
      {"hyperspace with 7", Control::HyperSpace, 31, 7, 31, 7},
      {"into a shield of 126", Control::ShieldEnergy, 126, 5, 127, 4},
      {"into a shield of 127", Control::ShieldEnergy, 127, 5, 127, 5},
      {"from an energy of 0", Control::ShieldEnergy, 5, 0, 5, 0},
      {"into an energy of 126", Control::WeaponEnergy, 5, 126, 4, 127},
      {"into an energy of 127", Control::WeaponEnergy, 5, 127, 5, 127},
      {"from a shield of 0", Control::WeaponEnergy, 0, 5, 0, 5},
      {"from a shield of -1", Control::WeaponEnergy, -1, 5, -1, 5},
  };
  for (int side : {0, 1}) {
    for (const Case& c : cases) {
      SetUp();
      g.tick = 4;  // a transfer's tick
      const int s = 8 * side;
      o.shield[s] = c.shield;
      o.energy[s] = c.energy;
      Press(side, c.control);
      EXPECT_EQ(o.shield[s], c.expectShield) << c.what << " side " << side;
      EXPECT_EQ(o.energy[s], c.expectEnergy) << c.what << " side " << side;
    }
  }
  for (int side : {0, 1}) {
    for (int8_t energy : {int8_t{0}, int8_t{-1}}) {
      for (Control drive : {Control::ImpulseEngines, Control::Cloak}) {
        SetUp();
        o.energy[8 * side] = energy;
        o.drive[8 * side] = 3;
        Press(side, drive);
        const uint8_t bit = drive == Control::ImpulseEngines ? 1 : 2;
        EXPECT_EQ(o.drive[8 * side] & bit, energy >= 0 ? bit : 0)
            << "drive " << int{bit} << " with " << int{energy} << " side " << side;
      }
    }
  }
}

// The left robot's reach: 95 pixels is near, 96 is not, on either axis and to either side.
TEST_F(LimitsTest, TheLeftRobotsReachEndsAtNinetySixOnBothAxesAndBothSides) {
  for (int distance : {95, 96}) {
    for (int sign : {1, -1}) {
      for (bool alongX : {true, false}) {
        SetUp();
        g.RobotFlags = 1;
        const int d = sign * distance;
        Place(kLeftShip, 300, 100);
        Place(kRightShip, alongX ? 300 + d : 300, alongX ? 100 : 100 + d);
        LeftRobot();
        const bool near = distance < 96;
        const std::string what = (alongX ? "x " : "y ") + std::to_string(d);
        EXPECT_EQ(o.phaserTimer[kLeftShip], near ? 24 : -1) << what;
        const Angle aim = alongX ? AngleFromDelta(static_cast<int16_t>(d), 0)
                                 : AngleFromDelta(0, static_cast<int16_t>(d));
        EXPECT_EQ(o.heading[kLeftShip], near ? aim : 0) << what;
      }
    }
  }
}

// The win counts are 16-bit: 255 goes on to 256, and only 65,535 wraps to 0.
TEST(WinCountLimits, EachWinCountWrapsOnlyPastSixtyFiveThousand) {
  struct Case {
    int loser;
    uint16_t before, after;
  };
  const Case cases[] = {{1, 255, 256}, {1, 65'535, 0}, {0, 255, 256}, {0, 65'535, 0}};
  for (const Case& c : cases) {
    testing::Driver d{3};
    uint16_t& winner = c.loser == 1 ? g.scoreLeft : g.scoreRight;
    const uint16_t& other = c.loser == 1 ? g.scoreRight : g.scoreLeft;
    d.StartGame();
    winner = c.before;
    g.ObjectTable.shield[8 * c.loser] = -1;
    for (int i = 0; i < 2000 && !d.InAttractMode(); ++i) d.RunTicks(10);
    ASSERT_TRUE(d.InAttractMode());
    EXPECT_EQ(winner, c.after) << "side " << 1 - c.loser << " from " << c.before;
    EXPECT_EQ(other, 0) << "side " << c.loser;
  }
}

}  // namespace
}  // namespace nd
