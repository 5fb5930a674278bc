// The image sets and the font: extents, the pictures the game was drawn with, the way the turned
// images relate, the fizzle's XOR algebra and the roles of the font's line and box pieces.
#include "data/images.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace nd::data {
namespace {

bool Lit(const uint16_t* rows, int x, int y) {
  return (rows[y] & (0x8000u >> x)) != 0;
}

// Rows of '#' and '.', leftmost pixel first, as 16-bit image rows.
std::vector<uint16_t> Rows(std::initializer_list<const char*> picture) {
  std::vector<uint16_t> rows;
  for (const char* row : picture) {
    uint16_t word = 0;
    for (int x = 0; row[x]; ++x)
      if (row[x] == '#') word |= static_cast<uint16_t>(0x8000u >> x);
    rows.push_back(word);
  }
  return rows;
}

std::vector<uint16_t> Image(const uint16_t* rows, int count) {
  return {rows, rows + count};
}

// The pixels of an image outside a box, as "(x,y)" for the failure message.
std::string Outside(const uint16_t* rows, int count, int left, int top, int right, int bottom) {
  std::string stray;
  for (int y = 0; y < count; ++y)
    for (int x = 0; x < 16; ++x)
      if (Lit(rows, x, y) && (x < left || x > right || y < top || y > bottom))
        stray += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  return stray;
}

std::vector<uint16_t> HalfTurn(std::vector<uint16_t> rows, int width, int height) {
  std::vector<uint16_t> turned(rows.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (Lit(rows.data(), x, y))
        turned[height - 1 - y] |= static_cast<uint16_t>(0x8000u >> (width - 1 - x));
  return turned;
}

std::vector<uint16_t> MirrorLeftRight(std::vector<uint16_t> rows, int width) {
  for (auto& row : rows) {
    uint16_t mirrored = 0;
    for (int x = 0; x < width; ++x)
      if (row & (0x8000u >> x)) mirrored |= static_cast<uint16_t>(0x8000u >> (width - 1 - x));
    row = mirrored;
  }
  return rows;
}

std::vector<uint16_t> MirrorTopBottom(std::vector<uint16_t> rows, int height) {
  for (int y = 0; y < height / 2; ++y) std::swap(rows[y], rows[height - 1 - y]);
  return rows;
}

int Count(const std::vector<uint16_t>& rows) {
  int n = 0;
  for (uint16_t row : rows) n += __builtin_popcount(row);
  return n;
}

// --- Extents -------------------------------------------------------------------------------

struct SetExtent {
  const char* name;
  const uint16_t* first;
  int images;
  int rows;
  int left, top, right, bottom;
};

TEST(ImageSets, EveryImageStaysInsideItsExtent) {
  const SetExtent sets[] = {
      {"ShipImagesLeft", &ShipImagesLeft[0][0], 16, 16, 0, 3, 15, 12},
      {"ShipImagesRight", &ShipImagesRight[0][0], 16, 16, 0, 3, 15, 12},
      {"TorpedoImagesLeft", &TorpedoImagesLeft[0][0], 8, 8, 0, 0, 7, 5},
      {"TorpedoImagesRight", &TorpedoImagesRight[0][0], 8, 8, 0, 0, 7, 5},
      {"FizzleFrames", &FizzleFrames[0][0], 8, 8, 0, 0, 7, 7},
  };
  for (const auto& set : sets)
    for (int k = 0; k < set.images; ++k) {
      const uint16_t* image = set.first + k * set.rows;
      EXPECT_EQ(Outside(image, set.rows, set.left, set.top, set.right, set.bottom), "")
          << set.name << " image " << k;
      EXPECT_GT(Count(Image(image, set.rows)), 0) << set.name << " image " << k << " is blank";
    }
}

TEST(ImageSets, PlanetFramesUseOnlyRowsSixToTwentyFive) {
  for (int frame = 0; frame < 16; ++frame)
    for (int row = 0; row < 32; ++row) {
      bool blank = PlanetFrames[frame][row][0] == 0 && PlanetFrames[frame][row][1] == 0;
      if (row < 6 || row > 25) {
        EXPECT_TRUE(blank) << "frame " << frame << " row " << row;
      }
    }
}

// --- The pictures the game was drawn with ----------------------------------------------------

TEST(ImageSets, GivenPicturesAreKeptExactly) {
  const auto left0 =
      Rows({"................", "................", "................", ".....######.....",
            "..###......###..", "....##........#.", ".....#####.....#", ".....#....######",
            ".....#....######", ".....#####.....#", "....##........#.", "..###......###..",
            ".....######.....", "................", "................", "................"});
  const auto right8 =
      Rows({"................", "................", "................", ".....######.....",
            "...........###..", "..............#.", "......####.....#", ".....##..#######",
            ".....##..#######", "......####.....#", "..............#.", "...........###..",
            ".....######.....", "................", "................", "................"});
  const auto torpedoLeft0 = Rows({"........", "##......", "..#####.", "..#####.", "##......",
                                  "........", "........", "........"});
  const auto torpedoRight0 = Rows({".#......", "..##....", "...###..", "...###..", "..##....",
                                   ".#......", "........", "........"});
  const auto fizzle1 = Rows({"........", "........", "...##...", "..##....", "..#..#..", "...##...",
                             "........", "........"});
  EXPECT_EQ(Image(ShipImagesLeft[0], 16), left0);
  EXPECT_EQ(Image(ShipImagesRight[8], 16), right8);
  EXPECT_EQ(Image(TorpedoImagesLeft[0], 8), torpedoLeft0);
  EXPECT_EQ(Image(TorpedoImagesRight[0], 8), torpedoRight0);
  EXPECT_EQ(Image(FizzleFrames[1], 8), fizzle1);
}

TEST(ImageSets, PlanetFrameZeroIsKeptExactly) {
  const char* rows[20] = {
      "................................", "................................",
      "..........############..........", ".......###............###.......",
      "....########################....", "...#........................#...",
      "..############################..", ".#............................#.",
      "################################", "#..............................#",
      "#..............................#", "################################",
      ".#............................#.", "..############################..",
      "...#........................#...", "..##########################....",
      ".#......##............###.......", "#........#############..........",
      ".#......#.......................", "..######........................",
  };
  for (int row = 0; row < 20; ++row)
    for (int x = 0; x < 32; ++x) {
      bool lit = PlanetFrames[0][6 + row][x / 16] & (0x8000u >> (x % 16));
      EXPECT_EQ(lit, rows[row][x] == '#') << "row " << 6 + row << " column " << x;
    }
}

// --- Turned images ---------------------------------------------------------------------------

// Both ships are symmetric about their axis, so a half turn takes image k to image k + 8 and a
// mirror across the x axis takes heading h to -h; a hand-mended image that breaks this would
// make the ship change shape as it turns through the opposite heading.
TEST(ImageSets, ShipImagesAreConsistentUnderHalfTurnsAndMirroring) {
  const uint16_t(*sets[2])[16] = {ShipImagesLeft, ShipImagesRight};
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 16; ++k) {
      auto image = Image(sets[s][k], 16);
      EXPECT_EQ(HalfTurn(image, 16, 16), Image(sets[s][(k + 8) % 16], 16))
          << "ship " << s << " image " << k;
      EXPECT_EQ(MirrorTopBottom(image, 16), Image(sets[s][(16 - k) % 16], 16))
          << "ship " << s << " image " << k;
      EXPECT_NE(image, Image(sets[s][(k + 1) % 16], 16))
          << "ship " << s << " images " << k << " and " << (k + 1) % 16 << " are the same";
    }
}

TEST(ImageSets, TorpedoImagesAreConsistentUnderMirroring) {
  const uint16_t(*sets[2])[8] = {TorpedoImagesLeft, TorpedoImagesRight};
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 8; ++k) {
      auto image = Image(sets[s][k], 8);
      EXPECT_EQ(MirrorLeftRight(image, 8), Image(sets[s][(12 - k) % 8], 8))
          << "torpedo " << s << " image " << k;
      EXPECT_EQ(MirrorTopBottom(image, 6), Image(sets[s][(8 - k) % 8], 8))
          << "torpedo " << s << " image " << k;
      EXPECT_NE(image, Image(sets[s][(k + 1) % 8], 8)) << "torpedo " << s << " image " << k;
    }
}

// --- Fizzle ----------------------------------------------------------------------------------

// A small screen with a busy background, the fizzle XORed onto it at an offset like XorBlit.
class FizzleOnScreen : public ::testing::Test {
 protected:
  static constexpr int kX = 3, kY = 2;
  std::array<uint32_t, 12> screen{};
  std::array<uint32_t, 12> background{};

  void SetUp() override {
    for (int y = 0; y < 12; ++y) screen[y] = 0x9E3779B9u * (y + 1) >> 8;
    background = screen;
  }
  void Toggle(int frame) {
    for (int row = 0; row < 8; ++row)
      screen[kY + row] ^= static_cast<uint32_t>(FizzleFrames[frame][row]) << (16 - kX);
  }
  // The fizzle's own pixels: the screen as it differs from the background, in image rows.
  std::vector<uint16_t> Picture() const {
    std::vector<uint16_t> rows(8);
    for (int row = 0; row < 8; ++row)
      rows[row] = static_cast<uint16_t>((screen[kY + row] ^ background[kY + row]) >> (16 - kX));
    return rows;
  }
};

// Toggling 1..7, 0 twice: the burst grows through the first eight toggles and thins out
// through the second eight, the fifteenth leaves frame 0 alone and the sixteenth gives the
// screen back. (XOR makes the last two hold for any eight frames; what the frames themselves
// can get wrong is the run in between, which the counts catch.)
TEST_F(FizzleOnScreen, RunGrowsBreaksUpAndGivesTheScreenBack) {
  std::vector<int> lit;
  for (int step = 1; step <= 16; ++step) {
    Toggle(step % 8);
    lit.push_back(Count(Picture()));
    if (step == 15) {
      EXPECT_EQ(Picture(), Image(FizzleFrames[0], 8));
    }
  }
  for (int step = 1; step < 8; ++step) EXPECT_GT(lit[step], lit[step - 1]) << "toggle " << step + 1;
  for (int step = 8; step < 16; ++step)
    EXPECT_LT(lit[step], lit[step - 1]) << "toggle " << step + 1;
  EXPECT_EQ(screen, background);
}

// --- Planet ----------------------------------------------------------------------------------

TEST(ImageSets, EveryPlanetFrameDiffersFromTheOneBefore) {
  for (int frame = 0; frame < 16; ++frame) {
    int before = (frame + 15) % 16;
    bool same = true;
    for (int row = 0; row < 32; ++row)
      for (int word = 0; word < 2; ++word)
        same = same && PlanetFrames[frame][row][word] == PlanetFrames[before][row][word];
    EXPECT_FALSE(same) << "frames " << before << " and " << frame;
  }
}

// --- Font ------------------------------------------------------------------------------------

TEST(FontGlyphs, UndrawnCodesAreBlank) {
  for (int code : {0, 10, 13, 31, 32}) EXPECT_EQ(Count(Image(Font[code], 8)), 0) << code;
}

TEST(FontGlyphs, PrintableGlyphsStayInsideTheirCellAndDiffer) {
  const std::string descenders = "gpqy;";
  std::set<std::vector<uint16_t>> seen;
  for (int code = 33; code <= 126; ++code) {
    bool descends = descenders.find(static_cast<char>(code)) != std::string::npos;
    auto glyph = Image(Font[code], 8);
    EXPECT_EQ(Outside(Font[code], 8, 1, 0, 8, descends ? 7 : 6), "")
        << "'" << static_cast<char>(code) << "'";
    if (descends) {
      EXPECT_NE(glyph[7], 0) << "'" << static_cast<char>(code) << "' has no descender";
    }
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << static_cast<char>(code) << "' repeats a glyph";
  }
}

TEST(FontGlyphs, LineGlyphsAreExactlyTheirLines) {
  struct Case {
    int code;
    std::vector<uint16_t> rows;
  };
  const Case cases[] = {
      {8, Rows({"", "", "", "", "", "", "", "##########"})},
      {9, Rows({"#", "#", "#", "#", "#", "#", "#", "#"})},
      {11, Rows({".........#", ".........#", ".........#", ".........#", ".........#", ".........#",
                 ".........#", ".........#"})},
      {12, Rows({"##########", "##########", "##########", "##########", "##########", "##########",
                 "##########", ""})},
      {14, Rows({"################", "################", "################", "################",
                 "################", "################", "################", "################"})},
      {19, Rows({"", "", "", "", "", "", "", "#"})},
  };
  for (const auto& c : cases) EXPECT_EQ(Image(Font[c.code], 8), c.rows) << "code " << c.code;
}

TEST(FontGlyphs, KeyCapsAreOpenBoxesAroundDistinctDigits) {
  std::set<std::vector<uint16_t>> digits;
  for (int code = 1; code <= 7; ++code) {
    auto cap = Image(Font[code], 8);
    EXPECT_EQ(cap[7], 0xFFC0) << "bottom line of cap " << code;
    for (int y = 0; y < 7; ++y) EXPECT_EQ(cap[y] & 0x8040, 0x8040) << "sides of cap " << code;
    EXPECT_EQ(Outside(Font[code], 8, 0, 0, 9, 7), "") << "cap " << code;
    std::vector<uint16_t> digit(7);
    for (int y = 0; y < 7; ++y) digit[y] = cap[y] & 0x7F80;  // columns 1..8
    EXPECT_EQ(digit[0], 0) << "cap " << code << " is open at the top";
    EXPECT_EQ(digit[6], 0) << "cap " << code << " keeps its digit off the bottom line";
    EXPECT_GT(Count(digit), 0) << "cap " << code;
    EXPECT_TRUE(digits.insert(digit).second) << "cap " << code << " repeats a digit";
  }
}

TEST(FontGlyphs, LogoTrianglesAreHalvesOfTheBlock) {
  const auto lowerRight = Image(Font[15], 8), lowerLeft = Image(Font[16], 8);
  const auto upperLeft = Image(Font[17], 8), upperRight = Image(Font[18], 8);
  EXPECT_EQ(MirrorLeftRight(lowerRight, 16), lowerLeft);
  EXPECT_EQ(MirrorTopBottom(lowerLeft, 8), upperLeft);
  EXPECT_EQ(MirrorTopBottom(lowerRight, 8), upperRight);
  // Each covers its own corner and leaves the opposite one, and with its opposite fills the cell.
  EXPECT_TRUE(Lit(Font[15], 15, 7) && !Lit(Font[15], 0, 0));
  EXPECT_TRUE(Lit(Font[16], 0, 7) && !Lit(Font[16], 15, 0));
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(lowerRight[y] | upperLeft[y], 0xFFFF) << "row " << y;
    EXPECT_EQ(lowerLeft[y] | upperRight[y], 0xFFFF) << "row " << y;
  }
  EXPECT_NEAR(Count(lowerRight), 64, 8);
}

TEST(FontGlyphs, CircledCIsAWideGlyph) {
  EXPECT_EQ(Outside(Font[127], 8, 0, 0, 15, 7), "");
  EXPECT_NE(Outside(Font[127], 8, 0, 0, 9, 7), "") << "uses the columns past the cell";
}

// Which edges of its cell each double-line piece runs out to.
struct BoxPiece {
  int code;
  bool up, down, left, right;
};
const BoxPiece kBoxPieces[] = {
    {20, true, true, true, false},  {21, true, true, false, false}, {22, false, true, true, false},
    {23, true, false, true, false}, {24, true, false, false, true}, {25, false, true, false, true},
    {26, true, false, true, true},  {27, false, true, true, true},  {28, true, true, false, true},
    {29, false, false, true, true}, {30, true, true, true, true},
};

// The double-line pieces follow the usual rule: each arm is two strokes from its edge of the
// cell, and a stroke runs on until it meets the stroke of the next arm round (the inner
// corner) or, with no arm there, on to the far edge or round to the outer corner.
std::vector<uint16_t> DoubleLinePiece(const BoxPiece& p) {
  std::vector<uint16_t> rows(8, 0);
  auto across = [&](int row, int from, int to) {
    for (int x = from; x <= to; ++x) rows[row] |= static_cast<uint16_t>(0x8000u >> x);
  };
  auto down = [&](int column, int from, int to) {
    for (int y = from; y <= to; ++y) rows[y] |= static_cast<uint16_t>(0xC000u >> column);
  };
  if (p.up) {
    down(2, 0, p.left ? 2 : p.down ? 7 : 5);
    down(6, 0, p.right ? 2 : p.down ? 7 : 5);
  }
  if (p.down) {
    down(2, p.left ? 5 : p.up ? 0 : 2, 7);
    down(6, p.right ? 5 : p.up ? 0 : 2, 7);
  }
  if (p.left) {
    across(2, 0, p.up ? 3 : p.right ? 9 : 7);
    across(5, 0, p.down ? 3 : p.right ? 9 : 7);
  }
  if (p.right) {
    across(2, p.up ? 6 : p.left ? 0 : 2, 9);
    across(5, p.down ? 6 : p.left ? 0 : 2, 9);
  }
  return rows;
}

TEST(FontGlyphs, DoubleLinePiecesJoinStrokeForStroke) {
  for (const auto& p : kBoxPieces) EXPECT_EQ(Image(Font[p.code], 8), DoubleLinePiece(p)) << p.code;
}

// A small screen on which glyphs are placed as text is: a glyph at cursor (x, y) has its
// top-left pixel at (x - 4, y - 4), and the cursor moves 10 pixels a code.
class GlyphGrid : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 64;
  std::vector<uint8_t> lit = std::vector<uint8_t>(kWidth * kHeight);

  void Print(int x, int y, const std::vector<int>& codes) {
    for (int code : codes) {
      if (code != 32)
        for (int row = 0; row < 8; ++row)
          for (int column = 0; column < 16; ++column)
            if (Lit(Font[code], column, row)) lit[(y - 4 + row) * kWidth + x - 4 + column] ^= 1;
      x += 10;
    }
  }
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < kWidth && y < kHeight && lit[y * kWidth + x];
  }
  // Regions of lit pixels joined side to side, or of dark pixels joined also corner to corner
  // (so that lines touching only at a corner do not close a region).
  int Regions(bool ofLit) const {
    std::vector<uint8_t> seen(lit.size());
    int regions = 0;
    for (int start = 0; start < kWidth * kHeight; ++start) {
      if (seen[start] || (lit[start] != 0) != ofLit) continue;
      ++regions;
      std::vector<int> stack = {start};
      seen[start] = 1;
      while (!stack.empty()) {
        int at = stack.back();
        stack.pop_back();
        int x = at % kWidth, y = at / kWidth;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || (ofLit && dx != 0 && dy != 0)) continue;
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
            int next = ny * kWidth + nx;
            if (seen[next] || (lit[next] != 0) != ofLit) continue;
            seen[next] = 1;
            stack.push_back(next);
          }
      }
    }
    return regions;
  }
};

// Two by two cells of the key chart: an outer double frame and four inner frames, one lit
// region each; between them one dark channel, plus the four cell insides and the outside.
TEST_F(GlyphGrid, KeyChartGridClosesEveryCell) {
  auto line = [](int first, int middle, int last, int fill) {
    std::vector<int> codes = {first};
    for (int cell = 0; cell < 2; ++cell) {
      codes.insert(codes.end(), 3, fill);
      codes.push_back(cell == 0 ? middle : last);
    }
    return codes;
  };
  Print(20, 8, line(25, 27, 22, 29));
  Print(20, 16, line(21, 21, 21, 32));
  Print(20, 24, line(28, 30, 20, 29));
  Print(20, 32, line(21, 21, 21, 32));
  Print(20, 40, line(24, 26, 23, 29));
  EXPECT_EQ(Regions(true), 5);
  EXPECT_EQ(Regions(false), 1 + 1 + 4);
}

// One menu box, drawn as the menu bar draws it: the top edge and corner on the line above,
// then the key cap, the bottom edges and the right side. It must be a closed rectangle from
// x 6 to 86 and row 11 to 19 (the bar's 187..195, eight lines higher).
TEST_F(GlyphGrid, MenuBoxIsAClosedRectangle) {
  std::vector<int> top = {32}, bottom = {32};
  top.insert(top.end(), 8, 8);
  top.push_back(19);
  bottom.push_back(3);
  bottom.insert(bottom.end(), 7, 8);
  bottom.push_back(9);
  Print(0, 8, top);
  Print(0, 16, bottom);
  for (int x = 6; x <= 86; ++x) {
    EXPECT_TRUE(At(x, 11)) << "top edge at " << x;
    EXPECT_TRUE(At(x, 19)) << "bottom edge at " << x;
  }
  for (int y = 11; y <= 19; ++y) {
    EXPECT_TRUE(At(6, y)) << "left side at row " << y;
    EXPECT_TRUE(At(86, y)) << "right side at row " << y;
  }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (x < 6 || x > 86 || y < 11 || y > 19) {
        EXPECT_FALSE(At(x, y)) << x << "," << y;
      }
  // The highlight over the label area inverts it and nothing else.
  std::vector<uint8_t> before = lit;
  Print(20, 16, std::vector<int>(7, 12));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      bool label = x >= 16 && x <= 85 && y >= 12 && y <= 18;
      EXPECT_EQ(lit[y * kWidth + x] != before[y * kWidth + x], label) << x << "," << y;
    }
}

}  // namespace
}  // namespace nd::data
