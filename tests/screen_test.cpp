// The interlaced frame buffer and its XOR primitives.
#include "display/screen.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "arena/random.hpp"
#include "support/game_fixture.hpp"
#include "support/model_random.hpp"

namespace nd {
namespace {

using pc::PC;

// Checks drawing by looking straight at the bytes of video memory. Most tests draw through one
// primitive and then compare single bytes, single pixels or counts of lit pixels with values
// worked out by hand. Because pixels and blits are XORed, drawing the same thing twice must leave
// the screen blank again, and several tests end that way. The star tests also depend on the random
// generator, so they seed it before drawing.
class ScreenTest : public testing::GameFixture {};

// Even rows lie in the first 8,192 bytes and odd rows in the second, 80 bytes apart within a bank.
// Row 199 is the hundredth odd row, hence 99 steps of 80.
TEST_F(ScreenTest, RowTableInterleavesTheTwoBanks) {
  EXPECT_EQ(g.RowTable[0], 0);
  EXPECT_EQ(g.RowTable[1], 8192);
  EXPECT_EQ(g.RowTable[2], 80);
  EXPECT_EQ(g.RowTable[199], 8192 + 80 * 99);
}

TEST_F(ScreenTest, PixelsMapToBitsOfTheirByte) {
  struct Case {
    uint16_t x, y;
    int offset;
    uint8_t mask;
  };
  // The leftmost pixel is the high bit of its byte. For (9, 2) the row starts at 80, 9 / 8 adds
  // one byte, and the remainder 1 gives 0x80 >> 1 = 0x40. The last pixel is at 8192 + 80 * 99 + 79
  // = 16191.
  const Case cases[] = {
      {0, 0, 0, 0x80}, {639, 199, 16191, 0x01}, {0, 1, 8192, 0x80}, {9, 2, 81, 0x40}};
  for (const Case& c : cases) {
    XorPixel(c.x, c.y);
    EXPECT_EQ(PC.video[c.offset], c.mask) << c.x << "," << c.y;
    XorPixel(c.x, c.y);
    EXPECT_TRUE(testing::ScreenBlank());
  }
}

TEST_F(ScreenTest, BlitAtTheCornerUsesShiftZeroAndTouchesAThirdByte) {
  uint16_t image[16];
  for (uint16_t& w : image) w = 0xFFFF;
  PC.video[2] = 0x5A;
  // The position is the image's middle: half of 16 is taken from each coordinate, so the corner is
  // (0, 0).
  XorBlit(8, 8, 16, image);
  for (int y = 0; y < 16; ++y) {
    int row = g.RowTable[y];
    EXPECT_EQ(PC.video[row], 0xFF);
    EXPECT_EQ(PC.video[row + 1], 0xFF);
  }
  EXPECT_EQ(PC.video[2], 0x5A);  // XORed with zero bits only
  EXPECT_EQ(testing::LitPixels(0, 0, 15, 15), 256);
  EXPECT_EQ(testing::LitPixels(16, 0, 639, 199), 4);  // the 0x5A byte
}

TEST_F(ScreenTest, BlitShiftsIntoThreeBytes) {
  uint16_t image[8];
  for (uint16_t& w : image) w = 0x8001;  // leftmost and rightmost pixels
  XorBlit(13, 100, 8, image);            // corner (9, 96), shift 1
  for (int y = 96; y < 104; ++y) {
    int row = g.RowTable[y];
    // The 16 bits of 0x8001 moved right by one within 24 bits are 0x400080, giving the bytes 0x40,
    // 0x00 and 0x80: pixels 9 and 24.
    EXPECT_EQ(PC.video[row + 1], 0x40) << y;
    EXPECT_EQ(PC.video[row + 2], 0x00);
    EXPECT_EQ(PC.video[row + 3], 0x80);
  }
  XorBlit(13, 100, 8, image);
  EXPECT_TRUE(testing::ScreenBlank());
}

TEST_F(ScreenTest, TorpedoAtTheRightEdgeLeavesTheNextRowAlone) {
  uint16_t image[8];
  for (uint16_t& w : image) w = 0xFF00;  // torpedo images use their left 8 columns
  PC.video[g.RowTable[99]] = 0x33;       // byte 0 two rows below row 97
  // Three bytes from column 78 would run one past the row's 80, and that byte is byte 0 of row 99
  // in the same bank. The image's lit columns end at pixel 634, in byte 79, so only zero bits may
  // reach it.
  XorBlit(631, 101, 8, image);           // corner 627: byte column 78
  EXPECT_EQ(PC.video[g.RowTable[99]], 0x33);
  EXPECT_TRUE(PixelLit(627, 97));
  EXPECT_TRUE(PixelLit(634, 104));
}

TEST_F(ScreenTest, PlanetFrameIsStoredOnAByteBoundary) {
  // Starting from a lit screen tells storing from XORing: a blank image row XORed here would leave
  // its pixels lit, while a stored one clears them.
  PC.video.fill(0xFF);
  DrawPlanetFrame(17, 319, 99);  // frame 1; cell x 296..327, rows 83..114
  EXPECT_TRUE(PixelLit(295, 90));
  EXPECT_TRUE(PixelLit(328, 90));
  EXPECT_TRUE(PixelLit(300, 82));
  EXPECT_TRUE(PixelLit(300, 115));
  EXPECT_FALSE(PixelLit(296, 83));  // rows 0..5 of every frame are blank
  EXPECT_FALSE(PixelLit(327, 114));
}

TEST_F(ScreenTest, StarsStayInTheBandAndCountPairs) {
  SeedRandom(777);
  DrawStars();
  int lit = testing::LitPixels(0, 0, 639, 199);
  EXPECT_EQ(testing::LitPixels(8, 8, 631, 191), lit);
  EXPECT_LE(lit, 512);
  // Two stars on one pixel cancel, so each clash takes two from the 512 and the shortfall stays
  // even.
  EXPECT_EQ((512 - lit) % 2, 0);
  EXPECT_GT(lit, 400);
}

// Each star takes its column and then its row from the one generator; two on one pixel cancel.
TEST_F(ScreenTest, StarsLieWhereTheColumnThenRowDrawsPutThem) {
  for (uint32_t seed : {777u, 1u, 0x17FFFFu}) {
    SetUp();
    SeedRandom(seed);
    // The model copies the generator's state after seeding and before DrawStars, so both start
    // from the same point. Taking the copy later would compare different stars.
    testing::ModelRandom model(g.RandomState);
    std::vector<bool> lit(640 * 200);
    for (int i = 0; i < 512; ++i) {
      int x = model.X();
      int y = model.Y();
      lit[y * 640 + x] = !lit[y * 640 + x];
    }
    DrawStars();
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 640; ++x) wrong += PixelLit(x, y) != lit[y * 640 + x];
    }
    EXPECT_EQ(wrong, 0) << seed;
    // Equal end states show that DrawStars consumed as many random numbers as the model, which the
    // pixels alone would not prove.
    EXPECT_TRUE(model.Matches(g.RandomState)) << seed;
  }
}

TEST_F(ScreenTest, ClearScreenZeroesTheBankTailsToo) {
  // Each bank has 8,192 bytes but its 100 rows use 8,000, so a clear that went row by row would
  // leave 192 bytes of 0xAA behind.
  PC.video.fill(0xAA);
  ClearScreen();
  EXPECT_TRUE(testing::ScreenBlank());
}

}  // namespace
}  // namespace nd
