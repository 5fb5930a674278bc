// The start of a game, field by field for both ships and every torpedo slot, against the rules
// of the starting table: the first game, a game after one that was left or lost, and a game
// after the attract pages have borrowed the ships to show them.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "display/sprites.hpp"
#include "pilots/controls.hpp"
#include "support/driver.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

struct Field {
  const char* name;
  std::function<int(const ObjectTableData&, int)> read;
  int leftShip, rightShip;  // every other slot holds 0
  size_t offset, bytes;     // where the field's sixteen cells lie in the table
};

// clang-format off
#define ND_FIELD(f, left, right) \
  Field{#f, [](const ObjectTableData& t, int s) { return int{t.f[s]}; }, left, right, \
        offsetof(ObjectTableData, f), sizeof(ObjectTableData::f)}
// clang-format on

// The ships stand point-symmetric about (320, 92), the left one pointing right and the right
// one left, both in play with shield 31, energy 127 and phasers ready, drawn by the new game;
// nothing moves, turns, drives, latches, fizzles or flies.
const Field kStart[] = {
    ND_FIELD(drawn, 1, 1),         ND_FIELD(xFrac, 0, 0),       ND_FIELD(yFrac, 0, 0),
    ND_FIELD(x, 160, 480),         ND_FIELD(y, 46, 138),        ND_FIELD(drawnX, 160, 480),
    ND_FIELD(drawnY, 46, 138),     ND_FIELD(vx, 0, 0),          ND_FIELD(vy, 0, 0),
    ND_FIELD(vxFrac, 0, 0),        ND_FIELD(vyFrac, 0, 0),      ND_FIELD(moved, 0, 0),
    ND_FIELD(state, 1, 1),         ND_FIELD(heading, 0, 128),   ND_FIELD(drawnHeading, 0, 128),
    ND_FIELD(turnRate, 0, 0),      ND_FIELD(drive, 0, 0),       ND_FIELD(keyLatch, 0, 0),
    ND_FIELD(shield, 31, 31),      ND_FIELD(energy, 127, 127),  ND_FIELD(fizzle, 0, 0),
    ND_FIELD(phaserTimer, -1, -1), ND_FIELD(beamLength, 0, 0),  ND_FIELD(beamX, 0, 0),
    ND_FIELD(beamY, 0, 0),         ND_FIELD(beamHeading, 0, 0),
};
#undef ND_FIELD

// The rules name every field of the table once: their cells tile it, byte by byte.
TEST(GameStartRules, NameEveryFieldOfTheTableOnce) {
  std::vector<int> owners(sizeof(ObjectTableData), 0);
  for (const Field& f : kStart) {
    for (size_t b = f.offset; b < f.offset + f.bytes; ++b) ++owners[b];
  }
  for (size_t b = 0; b < owners.size(); ++b) EXPECT_EQ(owners[b], 1) << "byte " << b;
}

class GameStartTest : public ::testing::Test {
 protected:
  testing::Driver d{77};
  ObjectTableData& o = g.ObjectTable;
  uint64_t ticksBefore = 0;

  void Hold(int side, Control c) { d.Down(KeyBindings[side][static_cast<int>(c)]); }
  void Let(int side, Control c) { d.Up(KeyBindings[side][static_cast<int>(c)]); }

  // F2, and time only until the game has begun: its first pass is made, no tick of it yet.
  void StartGame() {
    d.Down(scan::kF2);
    for (int i = 0; i < 200 && !d.InGame(); ++i) d.RunCycles(500);
    d.Up(scan::kF2);
  }

  // Checked before any tick of the game could change a field.
  void ExpectTheStartingTable(const std::string& when) {
    ASSERT_TRUE(d.InGame()) << when;
    ASSERT_LE(pc::PC.TimerInterrupts() - ticksBefore, 1u)
        << when << ": only the tick that began it";
    for (const Field& f : kStart) {
      for (int s = 0; s < kSlots; ++s) {
        const int expected = s == kLeftShip ? f.leftShip : s == kRightShip ? f.rightShip : 0;
        EXPECT_EQ(f.read(o, s), expected) << when << ": " << f.name << " of slot " << s;
      }
    }
    EXPECT_EQ(g.paused, 0) << when;
    EXPECT_EQ(g.hyperCountLeft, 0) << when;
    EXPECT_EQ(g.hyperCountRight, 0) << when;
    EXPECT_EQ(g.LabelFlags & 0x0F, 0x0F) << when << ": all four labels shown";
    EXPECT_EQ(ShipDirection(kLeftShip), 0) << when;
    EXPECT_EQ(ShipDirection(kRightShip), 8) << when;
    // Each ship's picture is where its drawn fields say: taking it off there leaves at most
    // the stars that were under it (one in a few hundred pixels), not a second picture.
    for (int side : {0, 1}) {
      const int x = side ? 480 : 160, y = side ? 138 : 46;
      EXPECT_GT(testing::LitPixels(x - 8, y - 8, x + 8, y + 8), 10) << when << " side " << side;
      EraseShipIfShown(side);
      EXPECT_LE(testing::LitPixels(x - 8, y - 8, x + 8, y + 8), 4) << when << " side " << side;
      DrawShipIfHidden(side);
    }
  }

  // A game in which both ships turn, thrust, cloak, fire both weapons and jump, with the keys
  // still held when it ends.
  void PlayRoughly() {
    for (int side : {0, 1}) {
      Hold(side, Control::RotateCw);
      Hold(side, Control::ImpulseEngines);
      Hold(side, Control::FirePhotons);
    }
    d.RunTicks(40);
    for (int side : {0, 1}) {
      Hold(side, Control::FirePhasers);
      Hold(side, Control::Cloak);
    }
    d.RunTicks(10);
    Hold(0, Control::HyperSpace);
    d.RunTicks(5);  // the left ship is in its cloud
    ASSERT_GT(o.state[kRightShip + 1], 0) << "a torpedo was to be in flight";
  }
};

TEST_F(GameStartTest, TheFirstGameStartsFromTheRules) {
  ticksBefore = pc::PC.TimerInterrupts();
  StartGame();
  ExpectTheStartingTable("first game");
}

TEST_F(GameStartTest, AGameLeftWithF1LeavesNothingToTheNext) {
  d.StartGame();
  PlayRoughly();
  ASSERT_NE(o.state[kLeftShip], 1) << "the jump was to be under way";
  d.Tap(scan::kF1);
  d.RunTicks(3);
  ASSERT_TRUE(d.InAttractMode());
  ticksBefore = pc::PC.TimerInterrupts();
  StartGame();
  ExpectTheStartingTable("after F1");
}

TEST_F(GameStartTest, AGameLostLeavesNothingToTheNextButTheScore) {
  d.StartGame();
  PlayRoughly();
  o.shield[kRightShip] = -1;  // the next pass ends the game
  for (int i = 0; i < 2000 && !d.InAttractMode(); ++i) d.RunTicks(10);
  ASSERT_TRUE(d.InAttractMode());
  ticksBefore = pc::PC.TimerInterrupts();
  StartGame();
  ExpectTheStartingTable("after a lost game");
  EXPECT_EQ(g.scoreLeft, 1);
  EXPECT_EQ(g.scoreRight, 0);
}

TEST_F(GameStartTest, AGameAfterTheAttractPagesShowedTheShipsStartsFromTheRules) {
  // The title page borrows both ships' drawn places and headings to show them.
  for (int i = 0; i < 2000 && o.drawnX[kRightShip] == 0; ++i) d.RunTicks(5);
  ASSERT_EQ(o.drawnX[kRightShip], 420);
  ASSERT_EQ(o.drawnHeading[kLeftShip], 128);
  ticksBefore = pc::PC.TimerInterrupts();
  StartGame();
  ExpectTheStartingTable("after the attract pages");
}

}  // namespace
}  // namespace nd
