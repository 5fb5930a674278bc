// The CRT look's brightness: glow beside lit pixels, an afterglow that fades and ends, only
// the rows that change worked out again, and scanlines darkest where two rows meet.
#include "host/desktop/crt_look.hpp"

#include <gtest/gtest.h>

#include "host/common/message_overlay.hpp"

namespace nd::desktop {
namespace {

using L = CrtLevels;

Picture With(std::initializer_list<std::pair<int, int>> lit) {
  Picture p{};
  for (auto [x, y] : lit) host::SetScreenPixel(p, x, y, true);
  return p;
}

TEST(CrtLevels, ALitPixelGlowsBesideItselfMoreThanAboveAndBelow) {
  L levels;
  levels.Step(With({{100, 50}}));
  EXPECT_EQ(levels.Level(100, 50), L::kLit);
  EXPECT_EQ(levels.Level(99, 50), L::kGlowBeside);
  EXPECT_EQ(levels.Level(101, 50), L::kGlowBeside);
  EXPECT_EQ(levels.Level(100, 49), L::kGlowAbove);
  EXPECT_EQ(levels.Level(100, 51), L::kGlowAbove);
  EXPECT_EQ(levels.Level(101, 51), 0) << "no glow across a corner";
  EXPECT_EQ(levels.Level(102, 50), 0);
  EXPECT_LT(L::kGlowAbove, L::kGlowBeside);
  EXPECT_FALSE(levels.Fading());
  // At the picture's edges the glow stops without reaching round.
  levels.Step(With({{0, 0}, {639, 199}}));
  EXPECT_EQ(levels.Level(1, 0), L::kGlowBeside);
  EXPECT_EQ(levels.Level(638, 199), L::kGlowBeside);
}

TEST(CrtLevels, AnAfterglowFadesFrameByFrameAndThenEnds) {
  L levels;
  levels.Step(With({{300, 100}}));
  const Picture dark{};
  uint16_t before = L::kLit;
  int frames = 0;
  while (true) {
    levels.Step(dark);
    ++frames;
    const uint16_t now = levels.Level(300, 100);
    if (now == 0) break;
    EXPECT_LT(now, before);
    EXPECT_TRUE(levels.Fading());
    EXPECT_TRUE(levels.Changed(100));
    before = now;
    ASSERT_LT(frames, 20);
  }
  // A short afterglow: gone within a tenth of a second at 60 Hz, but seen for a few frames.
  EXPECT_GE(frames, 3);
  EXPECT_LE(frames, 7);
  EXPECT_FALSE(levels.Fading());
  levels.Step(dark);
  EXPECT_FALSE(levels.Changed(100)) << "nothing left to change";
}

TEST(CrtLevels, OnlyTheRowsThatChangeAndTheirNeighboursAreWorkedOut) {
  L levels;
  levels.Step(With({{10, 20}}));
  for (int y = 0; y < L::kHeight; ++y) EXPECT_TRUE(levels.Changed(y)) << "the first time, all";
  levels.Step(With({{10, 20}}));
  for (int y = 0; y < L::kHeight; ++y) EXPECT_FALSE(levels.Changed(y)) << y;
  levels.Step(With({{10, 20}, {50, 120}}));
  for (int y = 0; y < L::kHeight; ++y) EXPECT_EQ(levels.Changed(y), y >= 119 && y <= 121) << y;
  levels.Invalidate();
  levels.Step(With({{10, 20}, {50, 120}}));
  EXPECT_TRUE(levels.Changed(0));
}

TEST(CrtLook, ScanlinesAreDarkestWhereTwoRowsMeet) {
  // 960 output rows: 4.8 to each picture row, so the pattern repeats every 24 output rows.
  std::vector<uint16_t> w = ScanlineWeights(960);
  ASSERT_EQ(w.size(), 960u);
  for (size_t y = 0; y + 24 < w.size(); ++y) EXPECT_EQ(w[y], w[y + 24]) << y;
  // Row 2 is the middle of picture row 0, rows 0 and 4 its edges.
  EXPECT_GT(w[2], 250);
  EXPECT_LT(w[0], w[1]);
  EXPECT_LT(w[4], w[3]);
  EXPECT_LT(w[4], 200);
  for (uint16_t v : w) EXPECT_LE(v, 256);
  for (uint16_t v : ScanlineWeights(1080)) EXPECT_GT(v, 100) << "never black";
}

TEST(CrtLook, TwoChangesOnOneRowAreTwoRunsNotTheRowBetween) {
  L levels;
  levels.Step(Picture{});
  levels.Step(With({{20, 70}, {600, 70}}));
  std::array<std::pair<int, int>, 40> runs;
  ASSERT_EQ(ColumnRuns(levels.ChangedBytes(70), runs), 2);
  EXPECT_EQ(runs[0], std::make_pair(16, 24));    // the byte holding the pixel and its glow
  EXPECT_EQ(runs[1], std::make_pair(592, 608));  // its glow reaches the byte on its left
}

TEST(CrtLook, TheCpuDrawsOnlyTheRowsThatChangedInTheirShades) {
  CrtDrawing drawing;
  drawing.Configure(1280, 960, 0xFFFFFF, [](uint32_t rgb) { return rgb; });
  L levels;
  std::vector<uint32_t> out(1280 * 960, 0xDEADBEEF);
  levels.Step(With({{320, 100}}));
  auto boxes = drawing.Draw(levels, true, out.data(), 1280 * 4);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].w * boxes[0].h, 1280 * 960);
  // Picture pixel (320, 100) is output columns 640-641, rows 480-484 (its middle at 482).
  EXPECT_EQ(out[482 * 1280 + 640] & 0xFF, 255u);
  EXPECT_EQ(out[482 * 1280 + 641] & 0xFF, 255u);
  EXPECT_NEAR(int(out[482 * 1280 + 642] & 0xFF), 255 * L::kGlowBeside / 256, 2);
  EXPECT_LT(out[480 * 1280 + 640] & 0xFF, 255u) << "the row's edge is a scanline";
  EXPECT_EQ(out[100 * 1280 + 100], 0u);
  std::fill(out.begin(), out.end(), 0xDEADBEEF);
  levels.Step(With({{320, 101}}));  // moved down a row: rows 99 to 102 change, near column 320
  boxes = drawing.Draw(levels, false, out.data(), 1280 * 4);
  ASSERT_FALSE(boxes.empty());
  int top = 960, bottom = 0, left = 1280, right = 0;
  for (const auto& b : boxes) {
    top = std::min(top, b.y);
    bottom = std::max(bottom, b.y + b.h);
    left = std::min(left, b.x);
    right = std::max(right, b.x + b.w);
  }
  // The first output row showing picture row 99, and the first past row 102; columns 319 to
  // 321 lie in the bytes of columns 312 to 327.
  EXPECT_EQ(top, (99 * 960 + 199) / 200);
  EXPECT_EQ(bottom, (103 * 960 + 199) / 200);
  EXPECT_EQ(left, 2 * 312);
  EXPECT_EQ(right, 2 * 328);
  EXPECT_EQ(out[0], 0xDEADBEEFu) << "an unchanged pixel is left alone";
  EXPECT_EQ(out[485 * 1280 + 600], 0xDEADBEEFu);
}

}  // namespace
}  // namespace nd::desktop
