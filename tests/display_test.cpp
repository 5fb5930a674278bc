// Sprite toggles and direction rules, text output, the labels and the status bars.
#include <gtest/gtest.h>

#include <array>

#include "arena/object_table.hpp"
#include "data/images.hpp"
#include "display/sprites.hpp"
#include "display/status.hpp"
#include "display/text.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;

// The base SetUp runs first, then the object table is filled from ObjectTemplate, so a test sets
// only the fields it is about.
class DisplayTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
  }
};

TEST_F(DisplayTest, HeadingsRoundToTheNearestImage) {
  struct Case {
    uint8_t heading;
    int ship, torpedo;
  };
  // Ships have 16 images, 16 heading units apart: (heading + 8) / 16, modulo 16, so 247 gives 15
  // and 248 wraps to 0. Torpedoes have 8 images, 32 units apart: (heading + 16) / 32, modulo 8, so
  // 111 gives 3 and 112 gives 4.
  const Case cases[] = {{0, 0, 0},    {7, 0, 0},   {8, 1, 0},    {15, 1, 0},  {16, 1, 1},
                        {247, 15, 0}, {248, 0, 0}, {240, 15, 0}, {255, 0, 0}, {112, 7, 4},
                        {111, 7, 3},  {120, 8, 4}, {208, 13, 7}};
  for (const Case& c : cases) {
    o.drawnHeading[3] = c.heading;
    EXPECT_EQ(ShipDirection(3), c.ship) << int{c.heading};
    EXPECT_EQ(TorpedoDirection(3), c.torpedo) << int{c.heading};
  }
}

TEST_F(DisplayTest, ToggleTwiceRestoresTheScreenAndTheFlag) {
  // A patterned background shows that the second toggle brings back what was there, where a blank
  // screen could not tell restoring from clearing.
  PC.video.fill(0x5A);
  auto before = PC.video;
  for (int side : {0, 1}) {
    ToggleShip(side);
    // The ships sit in slots 0 and 8, and bit 0 of drawn says whether the picture is on the
    // screen.
    EXPECT_EQ(o.drawn[8 * side] & 1, 1);
    EXPECT_NE(PC.video, before);
    ToggleShip(side);
    EXPECT_EQ(o.drawn[8 * side] & 1, 0);
    EXPECT_EQ(PC.video, before);
  }
  o.drawnX[5] = 300;
  o.drawnY[5] = 90;
  ToggleTorpedo(5);
  ToggleTorpedo(5);
  EXPECT_EQ(PC.video, before);
  EXPECT_EQ(o.drawn[5], 0);
}

// A toggle undoes itself, so a second draw without a look at the flag would remove the ship, and a
// second erase would bring it back.
TEST_F(DisplayTest, ShipWrappersNeverDrawOrEraseTwice) {
  DrawLeftShipIfHidden();
  auto shown = PC.video;
  DrawLeftShipIfHidden();
  EXPECT_EQ(PC.video, shown);
  EraseLeftShipIfShown();
  EXPECT_TRUE(testing::ScreenBlank());
  EraseLeftShipIfShown();
  EXPECT_TRUE(testing::ScreenBlank());
}

TEST_F(DisplayTest, TorpedoImageSetFollowsTheSide) {
  // Slot 2 belongs to the left side and slot 10 to the right. They share a column but not a row,
  // so the two pictures cannot overlap.
  o.drawnX[2] = o.drawnX[10] = 100;
  o.drawnY[2] = 50;
  o.drawnY[10] = 150;
  ToggleTorpedo(2);
  ToggleTorpedo(10);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      bool left = data::TorpedoImagesLeft[0][row] & (0x8000 >> col);
      bool right = data::TorpedoImagesRight[0][row] & (0x8000 >> col);
      // The 8 by 8 picture starts four pixels left of and above its position: 100 and 50 give a
      // corner at 96, 46. The highest bit of each image word is the leftmost pixel.
      EXPECT_EQ(PixelLit(96 + col, 46 + row), left);
      EXPECT_EQ(PixelLit(96 + col, 146 + row), right);
    }
  }
}

TEST_F(DisplayTest, FizzleFrameComesFromBitsThreeToFiveOfTheCounter) {
  o.x[4] = 200;
  o.y[4] = 100;
  struct Case {
    uint8_t counter;
    int frame;
  };
  // The frame is counter / 8, modulo 8: 23 gives 2, 64 gives 8 and so 0, and 0xC8, which is 200,
  // gives 25 and so 1.
  const Case cases[] = {{8, 1}, {15, 1}, {64, 0}, {71, 0}, {0xC8, 1}, {23, 2}};
  for (const Case& c : cases) {
    PC.video.fill(0);
    o.fizzle[4] = c.counter;
    ToggleFizzle(4);
    int lit = testing::LitPixels(196, 96, 203, 103);
    int expected = 0;
    // On a blank screen the toggled frame lights one pixel for each set bit, so counting bits is
    // enough to tell whether the right number came out.
    for (uint16_t w : data::FizzleFrames[c.frame]) expected += __builtin_popcount(w);
    EXPECT_EQ(lit, expected) << int{c.counter};
  }
}

TEST_F(DisplayTest, TextAdvancesTenPixelsPerCellAndWraps) {
  Cursor c = PrintInline({10, 32}, "AB");
  EXPECT_EQ(c, (Cursor{30, 32}));
  EXPECT_GT(testing::LitPixels(6, 28, 15, 35), 0);
  EXPECT_GT(testing::LitPixels(16, 28, 25, 35), 0);
  EXPECT_EQ(testing::LitPixels(26, 0, 639, 199) + testing::LitPixels(0, 0, 5, 199), 0);
  struct Case {
    Cursor from;
    uint8_t code;
    Cursor to;
  };
  // Code 13 returns to x = 10 on the same line, 10 goes down 8 pixels and 31 moves on by half a
  // cell. Reaching x = 640 wraps to x = 0 on the next line, and from y = 192 that line would be
  // 200, so it wraps to the top.
  const Case cases[] = {{{300, 40}, 13, {10, 40}},  {{300, 40}, 10, {300, 48}},
                        {{300, 40}, 31, {305, 40}}, {{300, 40}, 32, {310, 40}},
                        {{630, 40}, 65, {0, 48}},   {{630, 192}, 65, {0, 0}},
                        {{635, 40}, 31, {0, 48}}};
  for (const Case& k : cases) {
    EXPECT_EQ(DrawChar(k.from, k.code), k.to) << int{k.code} << " at " << k.from.x;
  }
}

TEST_F(DisplayTest, ControlCodesDrawNothingAndHighCodesFoldToTheirGlyph) {
  PrintInline({100, 100}, "\x0d\x0a\x1f ");
  EXPECT_TRUE(testing::ScreenBlank());
  // 200 is 128 + 72, and 72 is the code of H, so both calls must draw the same glyph.
  DrawChar({100, 100}, 200);
  auto high = PC.video;
  PC.video.fill(0);
  DrawChar({100, 100}, 'H');
  EXPECT_EQ(PC.video, high);
}

TEST_F(DisplayTest, TextPrintedTwiceIsGone) {
  PC.video.fill(0xA5);
  auto before = PC.video;
  PrintInline({50, 60}, "The quick brown fox\x0d\x0ajumps.");
  EXPECT_NE(PC.video, before);
  PrintInline({50, 60}, "The quick brown fox\x0d\x0ajumps.");
  EXPECT_EQ(PC.video, before);
}

TEST_F(DisplayTest, DecimalNumbersHaveNoLeadingZeros) {
  struct Case {
    uint16_t value;
    int digits;
  };
  const Case cases[] = {{0, 1}, {7, 1}, {10, 2}, {12, 2}, {65535, 5}};
  for (const Case& c : cases) {
    // The returned cursor reveals the number of digits at ten pixels each: 65535 ends at 250, and
    // 0 still takes one digit.
    EXPECT_EQ(PrintDecimal(c.value, {200, 100}).x, 200 + 10 * c.digits) << c.value;
  }
  PC.video.fill(0);
  PrintDecimal(10, {200, 100});
  auto ten = PC.video;
  PC.video.fill(0);
  PrintInline({200, 100}, "10");
  EXPECT_EQ(PC.video, ten);
}

TEST_F(DisplayTest, LabelTogglesKeepTheirFlagsInStep) {
  // The order matters: a function's index here is the number of its bit in LabelFlags, from 1 for
  // the left shield to 8 for the right energy.
  void (*toggles[])() = {ToggleLeftShieldLabel, ToggleRightShieldLabel, ToggleLeftEnergyLabel,
                         ToggleRightEnergyLabel};
  for (int bit = 0; bit < 4; ++bit) {
    toggles[bit]();
    EXPECT_EQ(g.LabelFlags, 1 << bit);
    EXPECT_FALSE(testing::ScreenBlank());
    toggles[bit]();
    EXPECT_EQ(g.LabelFlags, 0);
    EXPECT_TRUE(testing::ScreenBlank());
  }
  ToggleRightEnergyLabel();
  EXPECT_GT(testing::LitPixels(626, 188, 635, 195), 0);
}

// Lit pixels of one bar row, and the first and last lit pixel.
struct BarSpan {
  int lit, first, last;
};
// Scans x0 to x1, both included. When nothing is lit, first and last stay -1, which is what the
// case with value 0 expects.
BarSpan Span(int row, int x0, int x1) {
  BarSpan s{0, -1, -1};
  for (int x = x0; x <= x1; ++x) {
    if (!PixelLit(x, row)) continue;
    if (s.first < 0) s.first = x;
    s.last = x;
    ++s.lit;
  }
  return s;
}

TEST_F(DisplayTest, BarsAreStoredFromTheirEdgeWithATrailingDarkWord) {
  struct Case {
    int8_t value;
    int first, last;  // lit span of the left bar
    int darkEnd;      // the trailing dark word reaches this pixel
  };
  // A bar is stored in words of 16 pixels from x = 24: the full words, one partly lit word and one
  // dark word. For 127 that is 7 + 1 + 1 words, or 144 pixels, ending at 167. A multiple of 16
  // still stores its partial word, empty, so 16 ends at 71 just as 31 does.
  const Case cases[] = {{0, -1, -1, 55}, {16, 24, 39, 71}, {127, 24, 150, 167}, {31, 24, 54, 71}};
  for (const Case& c : cases) {
    // On a fully lit screen a dark pixel must have been stored, which makes the end of the stores
    // visible.
    PC.video.fill(0xFF);
    o.shield[0] = c.value;
    o.energy[8] = c.value;
    DrawStatusBars();
    BarSpan left = Span(184, 24, c.darkEnd);
    EXPECT_EQ(left.first, c.first) << int{c.value};
    EXPECT_EQ(left.last, c.last) << int{c.value};
    EXPECT_EQ(left.lit, c.value);
    EXPECT_TRUE(PixelLit(c.darkEnd + 1, 184)) << "stores stop after the dark word";
    EXPECT_TRUE(PixelLit(23, 184));
    // The right bar is the mirror image, growing leftwards from 615. For 16 it stores 48 pixels,
    // 568 to 615, so 567 must still be lit.
    BarSpan right = Span(192, 616 - (c.darkEnd - 23), 615);
    EXPECT_EQ(right.lit, c.value);
    if (c.value) {
      EXPECT_EQ(right.first, 616 - c.value);
      EXPECT_EQ(right.last, 615);
    }
    EXPECT_TRUE(PixelLit(638 - c.darkEnd, 192))
        << "the right bar's stores stop after its dark word";
    EXPECT_TRUE(PixelLit(616, 192));
    PC.video.fill(0);  // every pixel of the bars is stored, none left as it was
    DrawStatusBars();
    EXPECT_EQ(Span(184, 24, c.darkEnd).lit, c.value) << "on a dark screen";
    EXPECT_EQ(Span(192, 639 - c.darkEnd, 615).lit, c.value) << "on a dark screen";
  }
}

TEST_F(DisplayTest, NegativeValueLeavesItsBarAlone) {
  o.energy[0] = 50;
  DrawStatusBars();
  // A negative value skips the bar's stores altogether, so the 50 pixels of the earlier drawing
  // remain instead of being cleared.
  o.energy[0] = -1;
  DrawStatusBars();
  EXPECT_EQ(Span(192, 24, 200).lit, 50);
}

}  // namespace
}  // namespace nd
