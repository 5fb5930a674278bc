// The frame loop's order of work, pass by pass through the driver: when a jump, an expiry or a
// destruction shows, what a pause does to the speaker, what a new game forgets.
#include <gtest/gtest.h>

#include <array>

#include "arena/fixed.hpp"
#include "display/sprites.hpp"
#include "machine/costs.hpp"
#include "machine/keyboard.hpp"
#include "support/driver.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;

constexpr uint8_t kQ = 0x10, kW = 0x11, kS = 0x1F, kD = 0x20, kX = 0x2D, kPad5 = 0x4C;

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { d.StartGame(); }
  // Exactly one frame pass: passes fall every kFramePassCycles.
  void Pass(int n = 1) {
    for (int i = 0; i < n; ++i) d.RunCycles(machine::kFramePassCycles);
  }
  // Passes until `done`, at most `limit` of them; whether it came true.
  template <typename Done>
  bool PassUntil(Done done, int limit = 20) {
    for (int i = 0; i < limit; ++i) {
      Pass();
      if (done()) return true;
    }
    return false;
  }
  bool LeftShipPixels() { return testing::LitPixels(152, 38, 167, 53) > 0; }

  testing::Driver d{4242};
  ObjectTableData& o = g.ObjectTable;
};

// The state is read before the pilot runs: the pass that jumps still shows the ship, the next
// one takes it off.
TEST_F(FrameLoopTest, JumpShowsOnTheScreenOnlyInTheNextPass) {
  d.Down(kX);
  ASSERT_TRUE(PassUntil([&] { return o.state[0] == 0; }));
  EXPECT_EQ(o.drawn[0] & 1, 1);
  EXPECT_TRUE(LeftShipPixels());
  Pass();
  EXPECT_EQ(o.drawn[0] & 1, 0);
}

// An expired torpedo is only retired by the redraw of a move: on one pixel it flies on.
TEST_F(FrameLoopTest, ExpiredTorpedoStaysInFlightUntilItMoves) {
  {
    pc::InterruptsOff guard;
    o.state[3] = 1;
    o.life(3) = 0;
    o.x[3] = o.drawnX[3] = 300;
    o.y[3] = o.drawnY[3] = 100;
    ToggleTorpedo(3);
  }
  Pass(20);
  EXPECT_EQ(o.state[3], 1);
  EXPECT_EQ(o.drawn[3] & 1, 1);
  EXPECT_GT(testing::LitPixels(296, 96, 304, 104), 0);
  o.vx[3] = 1;
  EXPECT_TRUE(PassUntil([&] { return o.state[3] < 0; }, 4));
  EXPECT_EQ(o.drawn[3] & 1, 0);
}

// The destroyed ship's drives, turn and redraw request go with it; the survivor keeps its own.
TEST_F(FrameLoopTest, DestroyedShipLosesItsDrivesAndTurn) {
  for (uint8_t key : {kS, kW, kD, kPad5}) d.Down(key);
  Pass(2);
  ASSERT_EQ(o.drive[0], 3);
  ASSERT_EQ(o.turnRate[0], 2);
  o.shield[0] = -1;
  Pass();
  EXPECT_EQ(o.state[0], 0);
  EXPECT_EQ(o.drive[0], 0);
  EXPECT_EQ(o.turnRate[0], 0);
  EXPECT_EQ(o.moved[0], 0);
  EXPECT_EQ(o.drive[8] & 1, 1);
  EXPECT_EQ(g.scoreRight, 1);
}

// Only a negative shield ends the game.
TEST(FrameLoopShields, ShieldOfExactlyZeroSurvives) {
  struct Case {
    int8_t shield;
    bool destroyed;
  };
  const Case cases[] = {{0, false}, {-1, true}, {1, false}, {-128, true}};
  for (const Case& c : cases) {
    testing::Driver fresh{77};
    fresh.StartGame();
    g.ObjectTable.shield[8] = c.shield;
    fresh.RunTicks(3);
    EXPECT_EQ(g.ObjectTable.state[8] == 0, c.destroyed) << int{c.shield};
    EXPECT_EQ(g.scoreLeft, c.destroyed ? 1 : 0) << int{c.shield};
  }
}

// The tick does not run the sound while paused; the loop keeps the speaker off on every pass.
TEST_F(FrameLoopTest, SpeakerIsSilentThroughoutAPause) {
  d.Down(kQ);
  d.RunTicks(2);
  d.Up(kQ);
  ASSERT_EQ(PC.Port61() & 3, 3);  // the phaser sweep sounds
  d.Down(scan::kF7);
  ASSERT_TRUE(PassUntil([] { return g.paused == 1; }));
  for (int pass = 0; pass < 60; ++pass) {
    ASSERT_EQ(PC.Port61() & 3, 0) << pass;
    PC.Out(0x61, static_cast<uint8_t>(PC.Port61() | 3));  // whatever turns it on meanwhile
    Pass();
  }
}

// The phaser's erase comes before the ship's own step, whatever the ship's state.
TEST_F(FrameLoopTest, BeamIsErasedEvenAfterItsShipHasJumped) {
  d.RunTicks(1);
  using Screen = std::array<uint8_t, pc::kVideoBytes>;
  Screen before = PC.video;
  auto changedOnTheBeam = [&] {
    int n = 0;
    for (int x = 200; x <= 256; ++x) {
      int offset = 8192 * (46 % 2) + 80 * (46 / 2) + x / 8;
      n += ((before[offset] ^ PC.video[offset]) >> (7 - x % 8)) & 1;
    }
    return n;
  };
  d.Down(kQ);
  ASSERT_TRUE(PassUntil([&] { return o.phaserTimer[0] == 24; }));
  d.Up(kQ);
  EXPECT_EQ(changedOnTheBeam(), 57);
  d.Down(kX);
  ASSERT_TRUE(PassUntil([&] { return o.state[0] == 0; }, 2));
  ASSERT_TRUE(PassUntil([&] { return o.phaserTimer[0] == 19; }));
  EXPECT_EQ(changedOnTheBeam(), 0);
}

// A cloaked ship jumps from where it was last shown and comes back hidden while the cloak holds.
TEST_F(FrameLoopTest, CloakedJumpLeavesFromTheShownPlaceAndReturnsHidden) {
  d.Down(kW);
  Pass();
  ASSERT_EQ(o.drawn[0] & 1, 0);
  o.vx[0] = 1;
  d.RunTicks(10);
  ASSERT_GT(o.x[0], 165);
  d.Down(kX);
  ASSERT_TRUE(PassUntil([&] { return o.state[0] == 0; }));
  EXPECT_EQ(o.drawnX[0], 160);
  EXPECT_EQ(Load(o.vx[0], o.vxFrac[0]).raw, (o.x[0] - 160) * 1024);
  d.RunTicks(66);
  ASSERT_EQ(o.state[0], 1);
  EXPECT_EQ(o.drive[0] & 2, 2);
  EXPECT_EQ(o.drawn[0] & 1, 0);
  d.Up(kW);
  Pass();
  EXPECT_EQ(o.drawn[0] & 1, 1);
}

// A new game forgets every key held across the switch, the function keys and keypad included.
TEST(GameStartKeys, NewGameForgetsEveryHeldKey) {
  testing::Driver d{9};
  d.RunTicks(5);
  for (int k = 0; k < 128; ++k) {
    bool restart = k == scan::kCtrl || k == scan::kAlt || k == scan::kDel;
    bool menu = k >= 0x3B && k <= 0x3F;  // F1 to F5 would quit, play or change the options
    if (!restart && !menu) g.KeyState[k] = static_cast<uint8_t>(k);
  }
  d.StartGame();
  ASSERT_TRUE(d.InGame());
  for (int k = 0; k < 128; ++k) EXPECT_FALSE(KeyDown(static_cast<uint8_t>(k))) << k;
}

}  // namespace
}  // namespace nd
