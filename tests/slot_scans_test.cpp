// Every loop over a set of slots, slot by slot: each slot the loop must visit is shown to be
// visited alone (both ends of each side's range among them), and the slots it must leave alone
// are shown to be left alone. The sets are bit masks, so a mask one slot short at either end of
// a side would otherwise pass unseen while the usual slots stay busy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena/angles.hpp"
#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "arena/tick.hpp"
#include "combat/collisions.hpp"
#include "combat/torpedoes.hpp"
#include "display/sprites.hpp"
#include "pilots/robots.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using testing::LitPixels;
using testing::ScreenBlank;

std::vector<int> TorpedoSlots(int side) {
  std::vector<int> slots;
  for (int t = 8 * side + 1; t < 8 * side + 8; ++t) slots.push_back(t);
  return slots;
}

std::vector<int> AllTorpedoSlots() {
  std::vector<int> slots = TorpedoSlots(0);
  for (int t : TorpedoSlots(1)) slots.push_back(t);
  return slots;
}

std::string SlotName(int s) {
  return "slot " + std::to_string(s);
}

class SlotScansTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;  // the ships at (160, 46) and (480, 138), far from each other
    g.LabelFlags = 0x0F;
  }
  // A torpedo in flight (or a ship) at a place, shown there.
  void Place(int slot, int16_t x, int16_t y, int8_t state = 1) {
    o.state[slot] = state;
    o.x[slot] = o.drawnX[slot] = x;
    o.y[slot] = o.drawnY[slot] = y;
    if (slot != kLeftShip && slot != kRightShip && state > 0) ToggleTorpedo(slot);
  }
  int Side(int slot) { return slot / 8; }
};

// The four torpedo-ship scans: every torpedo of either side hits either ship it touches.
TEST_F(SlotScansTest, EveryTorpedoHitsEitherShipItTouches) {
  for (int ship : {kLeftShip, kRightShip}) {
    for (int t : AllTorpedoSlots()) {
      SetUp();
      const int other = kRightShip - ship;
      Place(t, static_cast<int16_t>(o.x[ship] + 7), static_cast<int16_t>(o.y[ship] - 7));
      Collisions();
      const std::string what = SlotName(t) + " on ship " + SlotName(ship);
      EXPECT_EQ(o.state[t], -1) << what;
      EXPECT_EQ(o.shield[ship], 31 - 4) << what;
      EXPECT_EQ(o.shield[other], 31) << what;
      EXPECT_TRUE(ScreenBlank()) << what << ": the torpedo's image is taken off";
    }
  }
}

// A ship is never taken for a torpedo: two ships on top of each other bounce, and neither is
// hit by the other or by itself in the scans that follow.
TEST_F(SlotScansTest, NoScanTakesAShipForATorpedo) {
  Place(kLeftShip, 300, 100);
  Place(kRightShip, 300, 100);
  Collisions();
  EXPECT_EQ(o.x[kLeftShip], 298);  // the bounce, four pixels apart on each axis afterwards
  EXPECT_EQ(o.x[kRightShip], 302);
  for (int ship : {kLeftShip, kRightShip}) {
    EXPECT_EQ(o.state[ship], 1) << SlotName(ship);
    EXPECT_EQ(o.shield[ship], 31) << SlotName(ship);
    EXPECT_EQ(o.moved[ship], 1) << SlotName(ship);
  }
}

// Torpedo against torpedo: every left torpedo against every right one, and never two of one side.
TEST_F(SlotScansTest, EveryLeftTorpedoMeetsEveryRightOneAndNoneOfItsOwnSide) {
  for (int t : TorpedoSlots(0)) {
    for (int u : TorpedoSlots(1)) {
      SetUp();
      Place(t, 320, 160);
      Place(u, 325, 155);
      Collisions();
      const std::string what = SlotName(t) + " against " + SlotName(u);
      EXPECT_EQ(o.state[t], -1) << what;
      EXPECT_EQ(o.state[u], -1) << what;
      EXPECT_TRUE(ScreenBlank()) << what << ": both images are taken off";
    }
  }
  for (int side : {0, 1}) {
    for (int a : TorpedoSlots(side)) {
      for (int b : TorpedoSlots(side)) {
        if (b <= a) continue;
        SetUp();
        Place(a, 320, 160);
        Place(b, 320, 160);
        Collisions();
        EXPECT_EQ(o.state[a], 1) << SlotName(a) << " and " << SlotName(b);
        EXPECT_EQ(o.state[b], 1) << SlotName(a) << " and " << SlotName(b);
      }
    }
  }
}

// The planet, last of the contacts: it drains either ship and takes every torpedo in flight; what
// is not in flight there is left alone.
TEST_F(SlotScansTest, ThePlanetTouchesEverySlotInPlayAndNoOther) {
  for (int s = 0; s < kSlots; ++s) {
    SetUp();
    g.Options = kOptionPlanet;
    Place(s, kPlanetX, kPlanetY);
    Collisions();
    if (s == kLeftShip || s == kRightShip) {
      EXPECT_EQ(o.shield[s], 31 - 2) << SlotName(s);
      EXPECT_EQ(o.state[s], 1) << SlotName(s);
    } else {
      EXPECT_EQ(o.state[s], -1) << SlotName(s);
      EXPECT_TRUE(ScreenBlank()) << SlotName(s) << ": its image is taken off";
    }
  }
  for (int t : AllTorpedoSlots()) {
    for (int8_t state : {int8_t{-1}, int8_t{0}}) {
      SetUp();
      g.Options = kOptionPlanet;
      Place(t, kPlanetX, kPlanetY, state);
      o.fizzle[t] = 6;
      Collisions();
      EXPECT_EQ(o.state[t], state) << SlotName(t);
      EXPECT_EQ(o.fizzle[t], 6) << SlotName(t);
      EXPECT_TRUE(ScreenBlank()) << SlotName(t) << " was toggled";
    }
  }
  // A torpedo that hits a ship on the planet is out of flight when the planet's turn comes: it
  // is taken off the screen once, not put back by a second toggle.
  for (int t : AllTorpedoSlots()) {
    SetUp();
    g.Options = kOptionPlanet;
    const int ship = t < kRightShip ? kRightShip : kLeftShip;
    Place(ship, kPlanetX, kPlanetY);
    Place(t, kPlanetX + 2, kPlanetY);
    Collisions();
    EXPECT_EQ(o.shield[ship], 31 - 4 - 2) << SlotName(t);
    EXPECT_EQ(o.state[t], -1) << SlotName(t);
    EXPECT_TRUE(ScreenBlank()) << SlotName(t) << " was toggled twice";
  }
  for (int ship : {kLeftShip, kRightShip}) {  // in hyperspace
    SetUp();
    g.Options = kOptionPlanet;
    Place(ship, kPlanetX, kPlanetY, 0);
    Collisions();
    EXPECT_EQ(o.shield[ship], 31) << SlotName(ship);
  }
}

class TickScansTest : public SlotScansTest {
 protected:
  void SetUp() override {
    SlotScansTest::SetUp();
    g.soundOn = 1;
  }
  void TickTo(uint8_t last) {
    do GameTimerIsr();
    while (g.tick != last);
  }
};

// Every 16th tick counts down the life of every torpedo in flight, and nothing else: not a
// ship's energy, which shares the field, nor a fizzling or free slot's.
TEST_F(TickScansTest, LivesCountDownForEveryTorpedoInFlightAlone) {
  for (int t : AllTorpedoSlots()) {
    for (int8_t state : {int8_t{1}, int8_t{-1}, int8_t{0}}) {
      SetUp();
      g.tick = 15;
      o.state[t] = state;
      o.life(t) = 10;
      TickTo(16);
      EXPECT_EQ(o.life(t), state > 0 ? 9 : 10) << SlotName(t) << " state " << int{state};
      EXPECT_EQ(o.energy[kLeftShip], 127) << SlotName(t);
      EXPECT_EQ(o.energy[kRightShip], 127) << SlotName(t);
    }
  }
}

// Every tick moves every object in play, and nothing that is not.
TEST_F(TickScansTest, EveryObjectInPlayMovesAndNothingElse) {
  for (int s = 0; s < kSlots; ++s) {
    for (int8_t state : {int8_t{1}, int8_t{-1}, int8_t{0}}) {
      if ((s == kLeftShip || s == kRightShip) && state < 0) continue;  // never stored
      SetUp();
      g.tick = 1;
      o.state[s] = state;
      o.x[s] = o.drawnX[s] = 100;
      o.y[s] = o.drawnY[s] = 100;
      o.vx[s] = 3;
      o.vy[s] = -2;
      GameTimerIsr();
      const bool moves = state > 0;
      EXPECT_EQ(o.x[s], moves ? 103 : 100) << SlotName(s) << " state " << int{state};
      EXPECT_EQ(o.y[s], moves ? 98 : 100) << SlotName(s) << " state " << int{state};
      EXPECT_EQ(o.moved[s], moves ? 1 : 0) << SlotName(s) << " state " << int{state};
    }
  }
}

// Gravity pulls every object in play, and nothing that is not.
TEST_F(TickScansTest, GravityPullsEveryObjectInPlayAndNothingElse) {
  for (int s = 0; s < kSlots; ++s) {
    for (int8_t state : {int8_t{1}, int8_t{-1}, int8_t{0}}) {
      if ((s == kLeftShip || s == kRightShip) && state < 0) continue;
      SetUp();
      g.tick = 1;
      g.Options = kOptionGravity;
      o.state[s] = state;
      o.x[s] = o.drawnX[s] = kPlanetX + 10;  // still there after the move: no velocity
      o.y[s] = o.drawnY[s] = kPlanetY;
      GameTimerIsr();
      EXPECT_EQ(o.vxFrac[s], state > 0 ? uint16_t(-80) : 0) << SlotName(s) << " " << int{state};
    }
  }
}

// The frame loop's redraw of one side visits each of its torpedoes that moved: it is taken off
// where it was shown and shown where it is, or retired when its life is over. The ships and the
// other side's torpedoes are not its business.
TEST_F(SlotScansTest, EachSidesRedrawVisitsEveryOneOfItsTorpedoesAlone) {
  for (int side : {0, 1}) {
    for (int t : TorpedoSlots(side)) {
      for (int8_t life : {int8_t{5}, int8_t{0}}) {
        SetUp();
        Place(t, 100, 100);
        o.life(t) = life;
        o.x[t] = 140;
        o.moved[t] = 1;
        // The ship and a torpedo of the other side have moved too.
        const int ship = 8 * side;
        o.x[ship] = static_cast<int16_t>(o.x[ship] + 20);
        o.moved[ship] = 1;
        const int stranger = 8 * (1 - side) + 4;
        Place(stranger, 300, 150);
        o.x[stranger] = 320;
        o.moved[stranger] = 1;
        RedrawTorpedoes(side);
        const std::string what = SlotName(t) + " life " + std::to_string(life);
        EXPECT_EQ(o.moved[t], 0) << what;
        EXPECT_EQ(LitPixels(90, 90, 110, 110), 0) << what << ": taken off its old place";
        if (life > 0) {
          EXPECT_EQ(o.drawnX[t], 140) << what;
          EXPECT_EQ(o.state[t], 1) << what;
          EXPECT_GT(LitPixels(130, 90, 150, 110), 0) << what << ": shown at its new place";
        } else {
          EXPECT_EQ(o.drawnX[t], 100) << what;
          EXPECT_EQ(o.state[t], -1) << what;
          EXPECT_EQ(LitPixels(130, 90, 150, 110), 0) << what;
        }
        EXPECT_EQ(o.moved[ship], 1) << what << ": the ship is redrawn by the frame loop itself";
        EXPECT_NE(o.drawnX[ship], o.x[ship]) << what;
        EXPECT_EQ(o.moved[stranger], 1) << what;
        EXPECT_EQ(o.drawnX[stranger], 300) << what;
      }
    }
  }
}

// A moved torpedo that is no longer in flight is not redrawn.
TEST_F(SlotScansTest, RedrawLeavesTorpedoesOutOfFlightAlone) {
  for (int t : AllTorpedoSlots()) {
    for (int8_t state : {int8_t{-1}, int8_t{0}}) {
      SetUp();
      Place(t, 100, 100, state);
      o.x[t] = 140;
      o.moved[t] = 1;
      RedrawTorpedoes(Side(t));
      EXPECT_EQ(o.state[t], state) << SlotName(t);
      EXPECT_EQ(o.drawnX[t], 100) << SlotName(t);
      EXPECT_TRUE(ScreenBlank()) << SlotName(t);
    }
  }
}

// Every fizzling torpedo advances its fizzle each pass and is freed at the end; slots in flight
// or free, and the ships, do not fizzle.
TEST_F(SlotScansTest, EveryFizzlingTorpedoAdvancesAndNothingElse) {
  for (int t : AllTorpedoSlots()) {
    SetUp();
    Place(t, 200, 120, -1);
    o.fizzle[t] = 2;
    FizzleStep();
    EXPECT_EQ(o.fizzle[t], 4) << SlotName(t);
    EXPECT_EQ(o.state[t], -1) << SlotName(t);

    o.fizzle[t] = 126;
    FizzleStep();
    EXPECT_EQ(o.fizzle[t], 0) << SlotName(t);
    EXPECT_EQ(o.state[t], 0) << SlotName(t) << " is free again";
  }
  for (int s = 0; s < kSlots; ++s) {
    for (int8_t state : {int8_t{1}, int8_t{0}}) {
      SetUp();
      o.state[s] = state;
      o.fizzle[s] = 2;
      FizzleStep();
      EXPECT_EQ(o.fizzle[s], 2) << SlotName(s) << " state " << int{state};
      EXPECT_TRUE(ScreenBlank()) << SlotName(s) << " state " << int{state};
    }
  }
}

class ThreatSearchTest : public SlotScansTest {
 protected:
  void SetUp() override {
    SlotScansTest::SetUp();
    g.tick = 1;  // no transfers
    g.RobotFlags = 1;
    o.x[kLeftShip] = 200;
    o.y[kLeftShip] = 100;
  }
};

// The left robot's search visits the right ship and every right torpedo, each found alone.
TEST_F(ThreatSearchTest, EveryObjectOfTheRightSideIsAThreat) {
  for (int s = kRightShip; s < kSlots; ++s) {
    SetUp();
    Place(s, 260, 150);  // within reach, down and to the right
    LeftRobot();
    EXPECT_EQ(o.heading[kLeftShip], AngleFromDelta(60, 50)) << SlotName(s);
    EXPECT_EQ(o.phaserTimer[kLeftShip], 24) << SlotName(s);
  }
}

// Its own torpedoes, and right torpedoes out of flight, are no threat.
TEST_F(ThreatSearchTest, OwnTorpedoesAndTorpedoesOutOfFlightAreNoThreat) {
  std::vector<std::pair<int, int8_t>> cases;
  for (int t : TorpedoSlots(0)) cases.push_back({t, 1});
  for (int t : TorpedoSlots(1)) {
    cases.push_back({t, -1});
    cases.push_back({t, 0});
  }
  for (auto [s, state] : cases) {
    SetUp();
    Place(s, 260, 150, state);
    LeftRobot();
    EXPECT_EQ(o.heading[kLeftShip], 0) << SlotName(s) << " state " << int{state};
    EXPECT_EQ(o.phaserTimer[kLeftShip], -1) << SlotName(s) << " state " << int{state};
  }
}

// Of two threats the lower slot is the one faced, whichever pair of neighbours they are.
TEST_F(ThreatSearchTest, TheFirstThreatInSlotOrderIsFaced) {
  for (int s = kRightShip; s + 1 < kSlots; ++s) {
    SetUp();
    Place(s, 200, 150);      // straight below: 64
    Place(s + 1, 250, 100);  // straight right: 0
    LeftRobot();
    EXPECT_EQ(o.heading[kLeftShip], 64) << SlotName(s) << " before " << SlotName(s + 1);
  }
}

}  // namespace
}  // namespace nd
