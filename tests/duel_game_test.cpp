// Whole games through the driver: key bytes in, virtual time passing, then the tables and the
// screen examined.
#include <gtest/gtest.h>

#include <array>

#include "display/sprites.hpp"
#include "machine/sound.hpp"
#include "support/driver.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;
using Screen = std::array<uint8_t, pc::kVideoBytes>;

constexpr uint8_t kQ = 0x10, kW = 0x11, kE = 0x12, kX = 0x2D;

bool Lit(const Screen& s, int x, int y) {
  return s[8192 * (y % 2) + 80 * (y / 2) + x / 8] & (0x80 >> (x % 8));
}

// Pixels that differ between the screen now and a snapshot, within a rectangle.
int Changed(const Screen& before, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += Lit(before, x, y) != PixelLit(x, y);
  }
  return n;
}

class DuelTest : public ::testing::Test {
 protected:
  void SetUp() override { d.StartGame(); }
  testing::Driver d{4242};
  ObjectTableData& o = g.ObjectTable;
};

TEST_F(DuelTest, NewGameShowsBothShipsLabelsAndFullBars) {
  ASSERT_TRUE(d.InGame());
  EXPECT_EQ(o.drawn[0] & 1, 1);
  EXPECT_EQ(o.drawn[8] & 1, 1);
  EXPECT_EQ(o.drawnX[0], 160);
  EXPECT_EQ(o.drawnY[8], 138);
  EXPECT_EQ(g.LabelFlags & 0x0F, 0x0F);
  EXPECT_EQ(testing::LitPixels(24, 184, 54, 184), 31);  // shield 31
  EXPECT_EQ(testing::LitPixels(55, 184, 87, 184), 0);
  EXPECT_EQ(testing::LitPixels(24, 192, 150, 192), 127);  // energy 127
  EXPECT_EQ(testing::LitPixels(489, 192, 615, 192), 127);
  EXPECT_GT(testing::LitPixels(152, 40, 167, 51), 10);  // the left ship's picture
}

TEST_F(DuelTest, PhaserBeamIsDrawnThenErasedOnTheTimer) {
  Screen before = PC.video;
  d.Down(kQ);
  d.RunCycles(8195);
  EXPECT_EQ(o.energy[0], 126);
  EXPECT_EQ(o.beamLength[0], 96);
  EXPECT_EQ(Changed(before, 169, 46, 256, 46), 88);
  EXPECT_EQ(Changed(before, 257, 40, 400, 52), 0);
  d.Up(kQ);
  d.RunTicks(6);
  EXPECT_EQ(Changed(before, 169, 46, 256, 46), 0);
  EXPECT_LT(o.phaserTimer[0], 20);
  d.RunTicks(25);
  EXPECT_EQ(o.phaserTimer[0], -1);
}

TEST_F(DuelTest, TorpedoFliesALapAndHitsItsOwnShip) {
  d.Tap(kE);
  EXPECT_EQ(o.state[1], 1);
  EXPECT_EQ(o.energy[0], 126);
  EXPECT_EQ(o.state[2], 0);  // one torpedo per press
  d.RunTicks(330);
  EXPECT_EQ(o.shield[0], 27);
  EXPECT_LE(o.state[1], 0);
  d.RunTicks(40);
  EXPECT_EQ(o.state[1], 0);
  EXPECT_EQ(o.fizzle[1], 0);
}

TEST_F(DuelTest, ExpiredTorpedoIsRetiredWhenItNextMovesAndLeavesNoTrace) {
  d.RunTicks(1);
  Screen before = PC.video;
  {
    pc::InterruptsOff guard;
    o.state[3] = 1;
    o.life(3) = 1;
    o.x[3] = o.drawnX[3] = 300;
    o.y[3] = o.drawnY[3] = 100;
    o.vx[3] = 0;
    o.vxFrac[3] = 0x2000;  // an eighth of a pixel per tick
    ToggleTorpedo(3);
  }
  d.RunTicks(17);
  EXPECT_EQ(o.life(3), 0);
  d.RunTicks(8);  // by now it has moved to the next pixel
  EXPECT_LT(o.state[3], 0);
  d.RunTicks(40);  // 64 passes of fizzle
  EXPECT_EQ(o.state[3], 0);
  EXPECT_EQ(Changed(before, 280, 80, 320, 120), 0);
}

TEST_F(DuelTest, HyperspaceJumpVanishesAndComesBackWithoutTrace) {
  Screen before = PC.video;
  d.Tap(kX, 1);
  EXPECT_EQ(o.energy[0], 119);
  EXPECT_EQ(o.state[0], 0);
  d.RunTicks(1);
  EXPECT_EQ(o.drawn[0] & 1, 0);
  EXPECT_NE(g.hyperCountLeft, 0);
  d.RunTicks(66);
  ASSERT_EQ(o.state[0], 1);
  EXPECT_EQ(o.drawn[0] & 1, 1);
  EXPECT_EQ(g.hyperCountLeft, 0);
  // Moving the picture back by hand must give exactly the screen from before the jump.
  EraseLeftShipIfShown();
  o.drawnX[0] = 160;
  o.drawnY[0] = 46;
  DrawLeftShipIfHidden();
  EXPECT_EQ(Changed(before, 0, 0, 639, 179), 0);
}

TEST_F(DuelTest, BeamThatEmptiesAShieldEndsTheGameWithAScore) {
  o.shield[8] = 1;
  o.x[8] = 180;
  o.y[8] = 46;
  d.RunTicks(1);
  d.Down(kQ);
  d.RunCycles(8195);
  EXPECT_EQ(o.state[8], 0);
  EXPECT_EQ(g.scoreLeft, 1);
  EXPECT_EQ(g.scoreRight, 0);
  EXPECT_EQ(g.SoundFlags, kSoundExplosion);
  d.RunTicks(100);
  EXPECT_TRUE(d.InGame());  // the explosion is still running
  d.RunTicks(100);
  EXPECT_TRUE(d.InAttractMode());
}

TEST_F(DuelTest, BothShieldsNegativeOnlyTheLeftShipExplodes) {
  o.shield[0] = -1;
  o.shield[8] = -3;
  d.RunCycles(8195);
  EXPECT_EQ(o.state[0], 0);
  EXPECT_EQ(o.state[8], 1);
  EXPECT_EQ(g.scoreRight, 1);
  EXPECT_EQ(g.scoreLeft, 0);
}

TEST_F(DuelTest, CloakedShipKeepsItsDrawnPlaceAndReappearsWhereItIs) {
  d.Down(kW);
  d.RunCycles(8195);
  EXPECT_EQ(o.drawn[0] & 1, 0);
  o.vx[0] = 1;
  d.RunTicks(10);
  EXPECT_EQ(o.drawnX[0], 160);
  EXPECT_GT(o.x[0], 165);
  d.Up(kW);
  d.RunCycles(8195);
  EXPECT_EQ(o.drawn[0] & 1, 1);
  EXPECT_EQ(o.drawnX[0], o.x[0]);
}

TEST_F(DuelTest, FunctionKeysPauseMuteAndLeave) {
  d.Down(scan::kF7);
  d.RunTicks(5);
  EXPECT_EQ(g.paused, 1);  // held: pauses once
  o.vx[0] = 1;
  d.RunTicks(5);
  EXPECT_EQ(o.x[0], 160);
  EXPECT_EQ(PC.Port61() & 3, 0);
  d.Up(scan::kF7);
  d.RunTicks(1);
  d.Tap(scan::kF7);
  EXPECT_EQ(g.paused, 0);
  d.Down(scan::kF8);
  d.RunTicks(5);
  EXPECT_EQ(g.soundOn, 0);
  d.Up(scan::kF8);
  d.RunTicks(1);
  d.Tap(scan::kF1, 1);
  EXPECT_TRUE(d.InAttractMode());
  EXPECT_EQ(PC.State(), pc::RunState::Running);  // F1 left the game, not the program
}

}  // namespace
}  // namespace nd
