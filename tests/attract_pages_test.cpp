// The attract pages on their own: each is XORed whole, so a second drawing takes it off; each
// keeps clear of the menu bar and of the corner planet; and the texts keep their layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attract/logo.hpp"
#include "attract/menu_bar.hpp"
#include "attract/pages.hpp"
#include "attract/texts.hpp"
#include "attract_support.hpp"
#include "data/images.hpp"
#include "data/logo_homes.hpp"

namespace nd {
namespace {

using namespace testing;
using pc::PC;

struct Drawing {
  const char* name;
  void (*draw)();
};

const Drawing kPages[] = {
    {"title", TitlePage}, {"logo", LogoAssemble}, {"instructions", InstructionsPage},
    {"keys", KeysPage},   {"notice", NoticePage},
};

const Drawing kMenuDrawings[] = {
    {"menu bar", MenuBar},    {"ROBOT L", HiliteRobotL},  {"ROBOT R", HiliteRobotR},
    {"PLANET", HilitePlanet}, {"GRAVITY", HiliteGravity}, {"PAUSE", HilitePause},
};

class AttractPages : public ::testing::Test {
 protected:
  void SetUp() override {
    PC.Reset();
    ResetGameState();
    BuildRowTable();
    g.scoreLeft = 12;
    g.scoreRight = 65535;
    // Anything at all on the screen: stars, menu bar and planet are just some of it.
    uint32_t v = 12345;
    for (uint8_t& b : PC.video) {
      v = v * 1103515245u + 12345u;
      b = static_cast<uint8_t>(v >> 24);
    }
  }
};

TEST_F(AttractPages, DrawingTwiceRestoresTheScreenAndTheShips) {
  std::vector<Drawing> all(std::begin(kPages), std::end(kPages));
  all.insert(all.end(), std::begin(kMenuDrawings), std::end(kMenuDrawings));
  for (const Drawing& d : all) {
    SCOPED_TRACE(d.name);
    Screen before = PC.video;
    uint16_t drawnLeft = g.ObjectTable.drawn[kLeftShip];
    uint16_t drawnRight = g.ObjectTable.drawn[kRightShip];
    d.draw();
    EXPECT_GT(Differences(PC.video, before), 100);  // it did draw
    d.draw();
    EXPECT_EQ(PC.video, before);
    EXPECT_EQ(g.ObjectTable.drawn[kLeftShip], drawnLeft);
    EXPECT_EQ(g.ObjectTable.drawn[kRightShip], drawnRight);
  }
}

// The menu tick overwrites the planet's cell and XORs the highlights into the bar while a page
// is up; a page that reached into either could not be taken off cleanly.
TEST_F(AttractPages, PagesKeepClearOfTheMenuBarAndTheCornerPlanet) {
  for (const Drawing& d : kPages) {
    SCOPED_TRACE(d.name);
    Screen page = Picture(d.draw);
    EXPECT_EQ(LitIn(page, 0, 184, 639, 199), 0);
    EXPECT_EQ(LitIn(page, 576, 8, 607, 39), 0);
  }
}

TEST_F(AttractPages, MenuDrawingsStayInTheMenuBar) {
  for (const Drawing& d : kMenuDrawings) {
    SCOPED_TRACE(d.name);
    Screen bar = Picture(d.draw);
    EXPECT_EQ(LitIn(bar, 0, 0, 639, 186), 0);
  }
}

struct Scores {
  uint16_t left, right;
  const char* leftDigits;
  const char* rightDigits;
};

TEST(AttractTitle, ShowsTheCurrentWinCountsThroughTheDriver) {
  const Scores cases[] = {{12, 0, "12", "0"}, {0, 7, "0", "7"}, {65535, 10, "65535", "10"}};
  for (const Scores& c : cases) {
    SCOPED_TRACE(c.leftDigits);
    PowerOn(c.left, c.right);
    Screen withTitle = PC.video;
    RunTo(kInstructionsAt);  // the title is off again; the score line is not under the text
    Screen title = withTitle ^ PC.video;
    EXPECT_TRUE(ShowsDigits(title, 200, c.leftDigits));
    EXPECT_TRUE(ShowsDigits(title, 460, c.rightDigits));
  }
}

int Cells(const char* text) {
  return static_cast<int>(std::strlen(text));
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string s(text);
  for (std::size_t at = 0; at < s.size();) {
    std::size_t end = s.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends with carriage return, line feed";
    if (end == std::string::npos) break;
    lines.push_back(s.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(AttractTexts, CreditLineHasTwentyEightCellsWithTheCircledCTwelfth) {
  EXPECT_EQ(Cells(kCreditLine), 28);
  EXPECT_EQ(static_cast<uint8_t>(kCreditLine[11]), 127);
  EXPECT_EQ(kCreditLine[12], ' ');  // the wide glyph reaches into the next cell
  EXPECT_STREQ(kVersionText, "V1.50");
}

TEST(AttractTexts, NoticeHasSixteenLinesWithTwoEmptyAndTheLongestSixtyOne) {
  std::vector<std::string> lines = Lines(kNoticeText);
  ASSERT_EQ(lines.size(), 16u);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool shouldBeEmpty = i == 6 || i == 14;
    EXPECT_EQ(lines[i].empty(), shouldBeEmpty) << "line " << i + 1;
    longest = std::max(longest, lines[i].size());
  }
  EXPECT_EQ(longest, 61u);
}

TEST(AttractTexts, InstructionsHaveSeventeenLinesAtMostFiftySevenWide) {
  std::vector<std::string> lines = Lines(kInstructionsText);
  ASSERT_EQ(lines.size(), 17u);
  std::size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  EXPECT_EQ(longest, 57u);
  EXPECT_EQ(lines[0], "OBJECT: Destroy the other ship with PHOTON TORPEDOS or");
  EXPECT_TRUE(lines[2].empty());
  EXPECT_EQ(lines[16], "        Function key 8 toggles sound on or off.");
}

// The right chart is the left one 29 cells further on, apart from the rows of key names.
TEST_F(AttractPages, RightKeyChartRepeatsTheLeftOneExceptForTheKeyNames) {
  Screen page = Picture(KeysPage);
  auto rowDiffers = [&](int y) {
    for (int dy = -4; dy <= 3; ++dy) {
      for (int x = 46; x < 296; ++x) {
        if (Lit(page, x, y + dy) != Lit(page, x + 290, y + dy)) return true;
      }
    }
    return false;
  };
  for (int y = 56; y <= 152; y += 8) {
    bool keyNames = y == 64 || y == 96 || y == 128;
    EXPECT_EQ(rowDiffers(y), keyNames) << "row at y " << y;
  }
}

TEST(AttractLogoHomes, NinetyPiecesOnTheGridNoTwoInOnePlace) {
  const data::LogoHomesTable& t = data::LogoHomes;
  bool taken[32][5] = {};
  for (int i = 0; i < data::kLogoPieces; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(t.glyph[i], 14);
    EXPECT_LE(t.glyph[i], 18);
    ASSERT_EQ((t.x[i] - 64) % 16, 0);
    ASSERT_EQ((t.y[i] - 80) % 8, 0);
    int col = (t.x[i] - 64) / 16;
    int row = (t.y[i] - 80) / 8;
    ASSERT_TRUE(col >= 0 && col < 32 && row >= 0 && row < 5);
    EXPECT_FALSE(taken[col][row]);
    taken[col][row] = true;
  }
}

// Eight letters side by side, five cells high, each separated from the next by empty columns.
TEST_F(AttractPages, LogoSpellsEightLettersFiveCellsHigh) {
  Screen logo = Picture(LogoAssemble);
  int letters = 0;
  bool inLetter = false;
  for (int x = 0; x < 640; ++x) {
    bool lit = LitIn(logo, x, 0, x, 199) > 0;
    if (lit && !inLetter) ++letters;
    inLetter = lit;
  }
  EXPECT_EQ(letters, 8);
  EXPECT_EQ(LitIn(logo, 0, 0, 639, 75), 0);
  EXPECT_GT(LitIn(logo, 0, 76, 639, 76), 0);
  EXPECT_GT(LitIn(logo, 0, 115, 639, 115), 0);
  EXPECT_EQ(LitIn(logo, 0, 116, 639, 199), 0);
}

}  // namespace
}  // namespace nd
