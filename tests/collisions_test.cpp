// Contacts: the ships' bounce, torpedo hits, the planet's box and gravity's pull.
#include "combat/collisions.hpp"

#include <gtest/gtest.h>

#include "arena/fixed.hpp"
#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

class CollisionsTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
  }
  void Place(int slot, int16_t x, int16_t y) {
    o.state[slot] = 1;
    o.x[slot] = o.drawnX[slot] = x;
    o.y[slot] = o.drawnY[slot] = y;
  }
};

TEST_F(CollisionsTest, ShipsBounceOnlyWithinFifteenPixelsStraightAcross) {
  struct Case {
    int16_t lx, ly, rx, ry;
    bool bounce;
  };
  const Case cases[] = {{100, 100, 115, 115, true},
                        {100, 100, 116, 100, false},
                        {100, 100, 100, 116, false},
                        {10, 100, 630, 100, false}};
  for (const Case& c : cases) {
    SetUp();
    Place(0, c.lx, c.ly);
    Place(8, c.rx, c.ry);
    Collisions();
    EXPECT_EQ(o.moved[0] == 1, c.bounce) << c.lx << "," << c.rx;
  }
}

TEST_F(CollisionsTest, BounceSwapsHalvedVelocitiesAndPushesApart) {
  Place(0, 200, 100);
  Place(8, 200, 100);
  Store({3 * 65536}, o.vx[0], o.vxFrac[0]);
  Store({-98304}, o.vy[0], o.vyFrac[0]);  // -1.5
  Store({-2 * 65536}, o.vx[8], o.vxFrac[8]);
  Collisions();
  EXPECT_EQ(Load(o.vx[0], o.vxFrac[0]).raw, -65536);
  EXPECT_EQ(Load(o.vy[0], o.vyFrac[0]).raw, 0);
  EXPECT_EQ(Load(o.vx[8], o.vxFrac[8]).raw, 98304);   // 1.5
  EXPECT_EQ(Load(o.vy[8], o.vyFrac[8]).raw, -49152);  // -0.75
  EXPECT_EQ(o.x[0], 198);                             // equal positions: the left ship gives way
  EXPECT_EQ(o.x[8], 202);
  EXPECT_EQ(o.y[0], 98);
  EXPECT_EQ(o.y[8], 102);
}

TEST_F(CollisionsTest, HalvingRoundsTowardsMinusInfinityAndPushWraps) {
  Place(0, 1, 100);
  Place(8, 5, 100);
  Store({-1}, o.vx[8], o.vxFrac[8]);
  Collisions();
  EXPECT_EQ(Load(o.vx[0], o.vxFrac[0]).raw, -1);
  EXPECT_EQ(o.x[0], 639);
}

TEST_F(CollisionsTest, TorpedoesHitShipsWithinSevenPixelsIncludingTheirOwn) {
  struct Case {
    int torpedo;
    int16_t dx, dy;
    bool hit;
  };
  const Case cases[] = {{2, 7, 7, true}, {2, 8, 0, false}, {10, -7, 0, true}, {10, 0, -8, false}};
  for (const Case& c : cases) {
    SetUp();
    Place(c.torpedo, static_cast<int16_t>(160 + c.dx), static_cast<int16_t>(46 + c.dy));
    Collisions();
    EXPECT_EQ(o.shield[0], c.hit ? 27 : 31) << c.torpedo << ": " << c.dx << "," << c.dy;
    EXPECT_EQ(o.state[c.torpedo], c.hit ? -1 : 1);
  }
}

TEST_F(CollisionsTest, EveryTouchingTorpedoCostsItsDamage) {
  for (int t : {9, 12, 15}) Place(t, 162, 44);
  Collisions();
  EXPECT_EQ(o.shield[0], 31 - 12);
  for (int t : {9, 12, 15}) EXPECT_EQ(o.state[t], -1);
}

TEST_F(CollisionsTest, ALeftTorpedoDestroysOnlyTheLowestRightTorpedoItTouches) {
  Place(3, 300, 100);
  Place(10, 305, 100);
  Place(13, 300, 95);
  Collisions();
  EXPECT_EQ(o.state[3], -1);
  EXPECT_EQ(o.state[10], -1);
  EXPECT_EQ(o.state[13], 1);
}

// A torpedo taken out earlier in the pass is out for the scans after it: the right torpedo
// that hits the left ship, or that one left torpedo has already destroyed, takes no other.
TEST_F(CollisionsTest, ATorpedoTakenOutEarlierInThePassTouchesNothingMore) {
  struct Case {
    const char* what;
    int16_t rightX, rightY;  // torpedo 10
    int8_t shieldAfter;
  };
  // Torpedo 10 is 7 rows from the left ship or far from it; 2 and 3 lie 5 rows past it.
  const Case cases[] = {{"on the left ship", 162, 51, 31 - 4}, {"in open space", 300, 100, 31}};
  for (const Case& c : cases) {
    SetUp();
    Place(10, c.rightX, c.rightY);
    Place(2, c.rightX, static_cast<int16_t>(c.rightY + 5));
    Place(3, static_cast<int16_t>(c.rightX + 4), static_cast<int16_t>(c.rightY + 5));
    Collisions();
    EXPECT_EQ(o.shield[0], c.shieldAfter) << c.what;
    EXPECT_EQ(o.state[10], -1) << c.what;
    bool shipFirst = c.shieldAfter != 31;
    EXPECT_EQ(o.state[2], shipFirst ? 1 : -1) << c.what;
    EXPECT_EQ(o.state[3], 1) << c.what;
  }
}

// The scans' limit is part of the state: the last scan, up to slot 16, leaves it there whatever
// is in play.
TEST_F(CollisionsTest, TheScansLeaveTheirLimitAtTheLastOne) {
  struct Case {
    const char* what;
    int leftTorpedo;  // placed in open space, or -1
    bool rightShip;   // in play
  };
  const Case cases[] = {{"nothing flying", -1, true},
                        {"a left torpedo", 5, true},
                        {"the right ship away", -1, false},
                        {"a left torpedo, the right ship away", 7, false}};
  for (const Case& c : cases) {
    SetUp();
    g.slotLimit = 0;
    if (c.leftTorpedo >= 0) Place(c.leftTorpedo, 300, 100);
    if (!c.rightShip) o.state[kRightShip] = 0;
    Collisions();
    EXPECT_EQ(g.slotLimit, 16) << c.what;
  }
}

// Torpedoes of the two sides meet within 5 pixels on both axes, measured straight across.
TEST_F(CollisionsTest, TorpedoesDestroyEachOtherWithinFivePixels) {
  struct Case {
    int16_t dx, dy;
    bool contact;
  };
  const Case cases[] = {{5, 5, true},   {-5, 5, true},  {6, 0, false}, {0, 6, false},
                        {-6, 0, false}, {0, -6, false}, {5, -5, true}, {7, 7, false}};
  for (const Case& c : cases) {
    SetUp();
    Place(2, 300, 100);
    Place(12, static_cast<int16_t>(300 + c.dx), static_cast<int16_t>(100 + c.dy));
    Collisions();
    EXPECT_EQ(o.state[2], c.contact ? -1 : 1) << c.dx << "," << c.dy;
    EXPECT_EQ(o.state[12], c.contact ? -1 : 1) << c.dx << "," << c.dy;
  }
}

// The damage is a plain subtraction: nothing clamps it at 0.
TEST_F(CollisionsTest, TorpedoHitTakesFourUnitsWithNoFloor) {
  struct Case {
    int8_t shield, after;
  };
  const Case cases[] = {{4, 0}, {2, -2}, {5, 1}};
  for (const Case& c : cases) {
    SetUp();
    o.shield[8] = c.shield;
    Place(3, 482, 140);
    Collisions();
    EXPECT_EQ(o.shield[8], c.after);
  }
}

TEST_F(CollisionsTest, ShipInHyperspaceIsNeitherBouncedNorHit) {
  Place(8, 165, 50);
  Place(11, 162, 46);
  o.state[0] = 0;
  Collisions();
  EXPECT_EQ(o.shield[0], 31);
  EXPECT_EQ(o.moved[8], 0);
}

TEST_F(CollisionsTest, PlanetBoxEdges) {
  struct Case {
    int16_t x, y;
    bool touches;
  };
  const Case cases[] = {{304, 99, true}, {334, 99, true},  {303, 99, false}, {335, 99, false},
                        {319, 84, true}, {319, 114, true}, {319, 83, false}, {319, 115, false}};
  for (const Case& c : cases) EXPECT_EQ(AtPlanet(c.x, c.y), c.touches) << c.x << "," << c.y;
}

TEST_F(CollisionsTest, PlanetDrainsShipsEveryPassAndDestroysTorpedoes) {
  g.Options = kOptionPlanet;
  Place(0, 319, 99);
  Place(5, 310, 90);
  Collisions();
  EXPECT_EQ(o.shield[0], 29);
  EXPECT_EQ(o.state[5], -1);
  for (int pass = 2; pass <= 16; ++pass) Collisions();
  EXPECT_EQ(o.shield[0], -1);
  g.Options = 0;
  Collisions();
  EXPECT_EQ(o.shield[0], -1);
}

TEST_F(CollisionsTest, GravityPullsInProportionToTheDistance) {
  Place(4, 319, 99);
  Gravity(4);
  EXPECT_EQ(Load(o.vx[4], o.vxFrac[4]).raw, 0);
  Place(4, 631, 99);
  Gravity(4);
  EXPECT_EQ(Load(o.vx[4], o.vxFrac[4]).raw, -2496);
  EXPECT_EQ(Load(o.vy[4], o.vyFrac[4]).raw, 0);
  Store({7 * 65536}, o.vx[5], o.vxFrac[5]);
  Place(5, 100, 99);
  for (int i = 0; i < 100; ++i) Gravity(5);  // no speed limit applies to gravity
  EXPECT_GT(o.vx[5], 7);
}

}  // namespace
}  // namespace nd
