// XorBlit against a pixel-by-pixel model of the adapter's memory: each 16-pixel image row is
// shifted into a 24-pixel window that runs on in memory past the end of its screen row, and the
// rows step down the bank interleave (past row 199 into the banks' tails and on, the same step
// every time, the writes kept inside the buffer). Images wholly on the screen take a quicker way
// than those at the edges, so the cases crowd the edges.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "display/screen.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;
using Video = std::array<uint8_t, pc::kVideoBytes>;

// The same byte column of the next pixel row: an even row's odd partner in bank 1 lies 8,192
// bytes on; from an odd row, bank 0 again, 80 bytes further than the row above.
int StepDown(int offset) {
  offset += 8192;
  return offset >= 16384 ? offset - 16304 : offset;
}

void ModelBlit(Video& video, int x, int y, int rows, const uint16_t* image) {
  int half = rows / 2;
  int x0 = x - half < 0 ? x - half + 640 : x - half;
  int y0 = y - half < 0 ? y - half + 200 : y - half;
  int start = 8192 * (y0 % 2) + 80 * (y0 / 2) + x0 / 8;  // the window's first byte
  for (int r = 0; r < rows; ++r, start = StepDown(start)) {
    for (int b = 0; b < 16; ++b) {
      if (!(image[r] & (0x8000 >> b))) continue;
      int pixel = x0 % 8 + b;
      int offset = (start + pixel / 8) % pc::kVideoBytes;
      video[offset] ^= static_cast<uint8_t>(0x80 >> (pixel % 8));
    }
  }
}

// The first byte offset at which the two differ, or -1.
int FirstDifference(const Video& a, const Video& b) {
  for (int i = 0; i < pc::kVideoBytes; ++i) {
    if (a[i] != b[i]) return i;
  }
  return -1;
}

std::vector<int> Span(int from, int to, std::vector<int> more = {}) {
  for (int v = from; v < to; ++v) more.push_back(v);
  return more;
}

class XorBlitTest : public testing::GameFixture {};

TEST_F(XorBlitTest, EveryPositionNearTheEdgesMatchesThePixelModel) {
  std::mt19937 random(11);
  Video before;
  for (uint8_t& b : before) b = static_cast<uint8_t>(random());
  uint16_t image[16];
  for (uint16_t& w : image) w = static_cast<uint16_t>(random());

  // Corners from both sides of every edge: columns wrapping left, the last byte columns and
  // past them; rows wrapping up, the last rows and the banks' tails.
  const std::vector<int> xs = Span(0, 24, Span(612, 650, {100, 101, 102, 103, 104, 105, 106, 107}));
  const std::vector<int> ys = Span(0, 18, Span(182, 200, {99, 100}));
  for (int rows : {8, 16}) {
    for (int x : xs) {
      for (int y : ys) {
        PC.video = before;
        XorBlit(static_cast<int16_t>(x), static_cast<int16_t>(y), rows, image);
        Video expected = before;
        ModelBlit(expected, x, y, rows, image);
        ASSERT_EQ(FirstDifference(PC.video, expected), -1) << rows << " rows at " << x << "," << y;
      }
    }
  }
}

TEST_F(XorBlitTest, TheLastImagesWhollyOnTheScreenStopAtItsEdges) {
  // Corner (623, 184): the window's last byte is column 79 of row 199, the screen's last.
  uint16_t image[16];
  for (uint16_t& w : image) w = 0xFFFF;
  XorBlit(631, 192, 16, image);
  EXPECT_EQ(testing::LitPixels(623, 184, 638, 199), 256);
  EXPECT_EQ(testing::LitPixels(0, 0, 639, 199), 256);
  for (int offset = 8000; offset < 8192; ++offset) EXPECT_EQ(PC.video[offset], 0) << offset;
  for (int offset = 16192; offset < 16384; ++offset) EXPECT_EQ(PC.video[offset], 0) << offset;
  XorBlit(631, 192, 16, image);
  EXPECT_TRUE(testing::ScreenBlank());
}

}  // namespace
}  // namespace nd
