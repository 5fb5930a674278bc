// The host's own notes over the picture, the window's opening size and its kept place.
#include <gtest/gtest.h>

#include <string>

#include "host/common/message_font.hpp"
#include "host/common/message_overlay.hpp"
#include "host/common/window_state.hpp"
#include "host/desktop/window_size.hpp"

namespace nd::host {
namespace {

bool Lit(const ScreenBytes& p, int x, int y) {
  return p[static_cast<size_t>(8192 * (y % 2) + 80 * (y / 2) + x / 8)] & (0x80 >> (x % 8));
}

int LitInRows(const ScreenBytes& p, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < 640; ++x) n += Lit(p, x, y);
  }
  return n;
}

TEST(MessageFont, EveryPrintableCharacterHasItsOwnGlyphAndOthersShowAsQuestionMarks) {
  const auto& question = GlyphFor('?');
  for (unsigned c = kFirstGlyph + 1; c <= kLastGlyph; ++c) {
    const auto& g = GlyphFor(static_cast<char>(c));
    bool any = false;
    for (uint8_t row : g) any |= row != 0;
    EXPECT_TRUE(any) << "character " << c << " draws nothing";
    if (c != '?') {
      EXPECT_NE(g, question) << "character " << c;
    }
  }
  for (char c : {'\0', '\n', '\xc3'}) EXPECT_EQ(GlyphFor(c), question);
}

TEST(MessageFont, DescendersReachBelowTheBaselineAndNothingElseDoes) {
  auto below = [](char c) {
    const auto& g = GlyphFor(c);
    return (g[kBodyRows] | g[kBodyRows + 1]) != 0;
  };
  for (unsigned c = kFirstGlyph; c <= kLastGlyph; ++c) {
    const bool descends = std::string("gjpqy,;").find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(below(static_cast<char>(c)), descends) << "character " << c;
  }
  EXPECT_NE(GlyphFor('g'), GlyphFor('9'));
}

TEST(MessageFont, UnicodeTextIsOneGlyphACharacterWithTheDashItsOwn) {
  EXPECT_EQ(GlyphText("Paused \u2014 F7 goes on"), std::string("Paused ") + kDash + " F7 goes on");
  EXPECT_EQ(GlyphText("caf\u00e9 \u2013 \U0001F600!"), "caf? ? ?!");
  EXPECT_EQ(GlyphText(std::string("a") + kDash), "a?") << "the byte itself is no dash";
  EXPECT_EQ(GlyphText("\xE2\x80"), "?") << "cut short";
}

TEST(MessageOverlay, DrawsLitTextOnAClearedBandAtTheTopAndLeavesTheRestAlone) {
  MessageOverlay overlay;
  overlay.Show("Volume 60 %", 0);
  ScreenBytes all;
  all.fill(0xFF);
  overlay.DrawOver(all);
  const int band = 2 + MessageOverlay::kCellHeight;
  // A box around the text, centred, is cleared but for the text; every other pixel keeps what
  // the game drew.
  const int boxWidth = (11 + 2) * MessageOverlay::kCellWidth, left = (640 - boxWidth) / 2;
  int litInBox = 0;
  for (int y = 2; y < band; ++y) {
    for (int x = left; x < left + boxWidth; ++x) litInBox += Lit(all, x, y);
    for (int x = 0; x < left; ++x) ASSERT_TRUE(Lit(all, x, y) && Lit(all, 639 - x, y)) << x;
  }
  EXPECT_GT(litInBox, 0);
  EXPECT_LT(litInBox, boxWidth * (band - 2) / 3);
  EXPECT_EQ(LitInRows(all, 0, 2) + LitInRows(all, band, 200), 640 * (2 + 200 - band));
  ScreenBytes dark{};
  overlay.DrawOver(dark);
  EXPECT_GT(LitInRows(dark, 2, band), 0);
  EXPECT_EQ(LitInRows(dark, band, 200), 0);
}

TEST(MessageOverlay, MessagesLastTwoSecondsAndANewOneTakesThePlaceOfTheOld) {
  MessageOverlay overlay;
  const int64_t s = 1'000'000'000;
  EXPECT_TRUE(overlay.Empty());
  uint64_t v0 = overlay.Version();
  overlay.Show("a", 0);
  EXPECT_NE(overlay.Version(), v0);
  EXPECT_FALSE(overlay.Expire(2 * s - 1));
  EXPECT_TRUE(overlay.Expire(2 * s));
  EXPECT_TRUE(overlay.Empty());

  // Seven quick volume steps: one line, the last one's, lasting two seconds from the last.
  ScreenBytes last{};
  MessageOverlay alone;
  alone.Show("Volume 0 % (silent)", 0);
  alone.DrawOver(last);
  for (int i = 7; i >= 0; --i) {
    overlay.Show("Volume " + std::to_string(i * 10) + " %" + (i ? "" : " (silent)"), 7 * s - i);
  }
  ScreenBytes p{};
  overlay.DrawOver(p);
  EXPECT_EQ(p, last);
  EXPECT_EQ(LitInRows(p, 2 + MessageOverlay::kCellHeight, 200), 0);
  EXPECT_FALSE(overlay.Expire(9 * s - 1));
  EXPECT_TRUE(overlay.Expire(9 * s));
}

TEST(MessageOverlay, AStatusLineStaysAboveTheMessagesUntilCleared) {
  MessageOverlay overlay;
  const int64_t s = 1'000'000'000;
  const int cell = MessageOverlay::kCellHeight;
  overlay.SetStatus("waiting for a peer on port 7464");
  overlay.Show("Volume 60 %", 0);
  EXPECT_TRUE(overlay.Expire(10 * s));  // the message goes, the status stays
  EXPECT_FALSE(overlay.Empty());
  ScreenBytes p{};
  overlay.DrawOver(p);
  EXPECT_GT(LitInRows(p, 2, 2 + cell), 0);
  EXPECT_EQ(LitInRows(p, 2 + cell, 200), 0);
  uint64_t v = overlay.Version();
  overlay.SetStatus("waiting for a peer on port 7464");  // the same again changes nothing
  EXPECT_EQ(overlay.Version(), v);
  overlay.SetStatus("");
  EXPECT_TRUE(overlay.Empty());
  EXPECT_NE(overlay.Version(), v);
}

TEST(MessageOverlay, ALongMessageIsCutAtTheScreenEdgeRatherThanWrapping) {
  MessageOverlay overlay;
  overlay.Show(std::string(500, 'W'), 0);
  ScreenBytes p{};
  overlay.DrawOver(p);  // would write past the row, or into the next, if not cut
  EXPECT_EQ(LitInRows(p, 2 + MessageOverlay::kCellHeight, 200), 0);
  for (int y = 0; y < 200; ++y) EXPECT_FALSE(Lit(p, 0, y));
}

TEST(WindowSize, TheLargestWholeMultipleThatFitsWithItsTitleBar) {
  struct Case {
    int requested, w, h;
    bool aspect;
    int scale;
    bool notice;
  } cases[] = {
      {0, 1280, 1024, true, 2, false},  // 1280 x 960 and a title bar fit
      {0, 1920, 1080, true, 2, false},
      {0, 1920, 1472, true, 3, false},  // exactly 3 x 480 + the title bar
      {0, 1920, 1471, true, 2, false},
      {0, 2560, 1440, false, 4, false},  // square pixels: 640 x 200 a step
      {0, 600, 400, true, 1, false},     // never below 1
      {1, 1280, 1024, true, 1, false},
      {2, 1280, 1024, true, 2, false},
      {5, 1280, 1024, true, 2, true},  // too large: reduced, and said
      {16, 800, 600, true, 1, true},
  };
  for (const Case& c : cases) {
    desktop::ScaleChoice got = desktop::ChooseScale(c.requested, c.w, c.h, c.aspect);
    EXPECT_EQ(got.scale, c.scale) << c.requested << " on " << c.w << " x " << c.h;
    EXPECT_EQ(!got.notice.empty(), c.notice) << got.notice;
  }
}

TEST(WindowSize, FitIsTheLargestPictureOfItsShapeInAnySize) {
  struct Case {
    int w, h;
    bool aspect;
    int fitW, fitH;
  } cases[] = {
      {1920, 1080, true, 1440, 1080},  // fullscreen's picture, in a window
      {1280, 1024, true, 1280, 960},
      {1080, 1920, true, 1080, 810},   // a portrait monitor: as wide as it is
      {1920, 1080, false, 1920, 600},  // square pixels
      {300, 200, true, 320, 240},      // never below the minimum
  };
  for (const Case& c : cases) {
    desktop::FitSize got = desktop::FitDesktop(c.w, c.h, c.aspect);
    EXPECT_EQ(got.width, c.fitW) << c.w << " x " << c.h;
    EXPECT_EQ(got.height, c.fitH) << c.w << " x " << c.h;
  }
}

TEST(WindowState, ReadsBackWhatItWrites) {
  WindowState s{-40, 25, 1280, 960, true, 30};
  std::optional<WindowState> back = ParseWindowState(FormatWindowState(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, -40);
  EXPECT_EQ(back->y, 25);
  EXPECT_EQ(back->width, 1280);
  EXPECT_EQ(back->height, 960);
  EXPECT_TRUE(back->fullscreen);
  EXPECT_EQ(back->volume, 30);
  // Never changed with F9 or F10: nothing kept, and the settings' volume holds next time.
  s.volume.reset();
  back = ParseWindowState(FormatWindowState(s));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->volume);
  // A file from before the volume was kept is read as it always was.
  back = ParseWindowState("[window]\nx = 1\ny = 2\nwidth = 640\nheight = 480\nfullscreen = 0\n");
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->volume);
}

TEST(WindowState, AnythingButItsOwnLinesIsNotAState) {
  for (const char* text : {
           "",                                       // no size
           "width = 640\n",                          // half a size
           "width = 640\nheight = 480\nzoom = 2\n",  // a key it never writes
           "width = 640\nheight = 0\n",              // out of range
           "width = 640\nheight = 480x\n",           // not a number
           "width = 99999999\nheight = 480\n",
           "width = 640\nheight = 480\nfullscreen = 2\n",
           "width 640\nheight = 480\n",  // not a key = value line
           "width = 640\nheight = 480\n[sound]\nvolume = 101\n",
       }) {
    EXPECT_FALSE(ParseWindowState(text)) << text;
  }
}

}  // namespace
}  // namespace nd::host
