// The replay player's bar: what it says, where it draws (its band and nothing above), how much
// of it is filled, and which tick a click along it picks.
#include "host/common/seek_bar.hpp"

#include <gtest/gtest.h>

#include "host/replay/replay_format.hpp"

namespace nd::host {
namespace {

bool Lit(const ScreenBytes& p, int x, int y) {
  return p[static_cast<size_t>(8192 * (y % 2) + 80 * (y / 2) + x / 8)] & (0x80 >> (x % 8));
}

TEST(SeekBar, SaysTheTimeTheTickTheLengthAndTheSpeed) {
  // Tick 6100 is 83.79 s in; 21,900 ticks are 300.83 s, shown cut to 300.82.
  EXPECT_EQ(SeekBarText({TickTime(6100), TickTime(21'900), false, 3}),
            "1:23.79 / 5:00.82  tick 6100 of 21900  2x");
  EXPECT_EQ(SeekBarText({0, TickTime(700), true, 0}),
            "0:00.00 / 0:09.61  tick 0 of 700  1/4x  paused");
  EXPECT_EQ(SeekBarText({TickTime(700), TickTime(700), false, 5}),
            "0:09.61 / 0:09.61  tick 700 of 700  8x");
}

TEST(SeekBar, DrawsInItsBandOnlyFilledAsFarAsTheMomentShown) {
  ScreenBytes picture;
  picture.fill(0xFF);  // everything lit: the band clears what it covers
  DrawSeekBar(picture, {TickTime(250), TickTime(1000), false, 2});
  for (int y = 0; y < kSeekBarTop; ++y) {
    for (int x = 0; x < 640; x += 7) ASSERT_TRUE(Lit(picture, x, y)) << x << "," << y;
  }
  EXPECT_FALSE(Lit(picture, 2, kSeekBarTop));
  EXPECT_FALSE(Lit(picture, 637, 199));
  // Along the bar's middle row: lit to a quarter of its length, then only the far edge.
  const int row = 193, span = kSeekBarRight - kSeekBarLeft;
  EXPECT_TRUE(Lit(picture, kSeekBarLeft + span / 4 - 1, row));
  EXPECT_FALSE(Lit(picture, kSeekBarLeft + span / 4 + 2, row));
  EXPECT_FALSE(Lit(picture, kSeekBarLeft + span / 2, row));
  EXPECT_TRUE(Lit(picture, kSeekBarRight, row));
}

TEST(SeekBar, AClickAlongItPicksTheTickThere) {
  const uint64_t end = TickTime(1230);
  EXPECT_EQ(SeekBarTick(kSeekBarLeft, 190, end), 0u);
  EXPECT_EQ(SeekBarTick(0, 190, end), 0u);  // left of the bar: the start
  EXPECT_EQ(SeekBarTick(kSeekBarRight, 199, end), 1230u);
  EXPECT_EQ(SeekBarTick(639, kSeekBarTop, end), 1230u);
  // 307 of the bar's 615 columns along: 1230 * 307 / 615 ticks.
  EXPECT_EQ(SeekBarTick(kSeekBarLeft + 307, 190, end), 614u);
  EXPECT_FALSE(SeekBarTick(320, kSeekBarTop - 1, end));  // above the band: the game's
  EXPECT_FALSE(SeekBarTick(320, 200, end));
  EXPECT_FALSE(SeekBarTick(-1, 190, end));
}

}  // namespace
}  // namespace nd::host
