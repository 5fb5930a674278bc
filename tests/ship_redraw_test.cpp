// How a ship in play is shown, for either side: under impulse it stays on the screen and follows
// its position, only the cloak takes it off, and a turned ship is shown at its new heading.
#include <gtest/gtest.h>

#include <cstdlib>

#include "arena/angles.hpp"
#include "display/sprites.hpp"
#include "machine/costs.hpp"
#include "pilots/controls.hpp"
#include "support/driver.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

class ShipRedrawTest : public ::testing::Test {
 protected:
  // A fresh machine and a game on it.
  void NewGame() {
    d = testing::Driver{616};
    d.StartGame();
  }
  void Hold(int side, Control c) { d.Down(KeyBindings[side][static_cast<int>(c)]); }
  void Let(int side, Control c) { d.Up(KeyBindings[side][static_cast<int>(c)]); }
  void Pass() { d.RunCycles(machine::kFramePassCycles); }

  // The picture at the ship's drawn place and heading is the one on the screen: taking it off
  // there leaves at most the stars that were under it.
  void ExpectShownWhereDrawn(int side, const char* what) {
    const int s = 8 * side;
    ASSERT_EQ(o.drawn[s] & 1, 1) << what << " side " << side;
    const int x = o.drawnX[s], y = o.drawnY[s];
    EXPECT_GT(testing::LitPixels(x - 8, y - 8, x + 8, y + 8), 10) << what << " side " << side;
    EraseShipIfShown(side);
    EXPECT_LE(testing::LitPixels(x - 8, y - 8, x + 8, y + 8), 4) << what << " side " << side;
    DrawShipIfHidden(side);
  }

  testing::Driver d{616};
  ObjectTableData& o = g.ObjectTable;
};

TEST_F(ShipRedrawTest, AShipUnderImpulseStaysShownAndOnlyTheCloakTakesItOff) {
  for (int side : {0, 1}) {
    NewGame();
    const int s = 8 * side;
    const int startX = o.x[s];
    Hold(side, Control::ImpulseEngines);
    for (int i = 0; i < 40; ++i) {
      d.RunTicks(4);
      Pass();
      ASSERT_EQ(o.drive[s] & 1, 1);
      EXPECT_EQ(o.drawn[s] & 1, 1) << "side " << side << " after " << 4 * (i + 1) << " ticks";
    }
    EXPECT_NE(o.drawnX[s], startX) << "side " << side << ": the picture follows the ship";
    EXPECT_LE(std::abs(o.drawnX[s] - o.x[s]), 1) << "side " << side;
    ExpectShownWhereDrawn(side, "under impulse");
    Hold(side, Control::Cloak);
    d.RunTicks(1);
    Pass();
    EXPECT_EQ(o.drawn[s] & 1, 0) << "side " << side << ": cloaked";
  }
}

TEST_F(ShipRedrawTest, ATurnedShipIsShownAtItsNewHeading) {
  for (int side : {0, 1}) {
    for (Control turn : {Control::RotateCw, Control::RotateCcw}) {
      NewGame();
      const int s = 8 * side;
      const Angle start = o.heading[s];
      Hold(side, turn);
      d.RunTicks(20);
      Pass();
      const int lag = static_cast<int8_t>(o.heading[s] - o.drawnHeading[s]);
      EXPECT_NE(o.drawnHeading[s], start) << "side " << side;
      EXPECT_LE(std::abs(lag), 4) << "side " << side << ": at most the ticks since the commit";
      ExpectShownWhereDrawn(side, "turned");
      Let(side, turn);
    }
  }
}

}  // namespace
}  // namespace nd
