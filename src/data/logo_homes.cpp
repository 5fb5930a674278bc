#include "data/logo_homes.hpp"

namespace nd::data {
namespace {

constexpr int kColumns = 32;
constexpr int kRows = 5;

// The game's name in block letters, one character per 16 x 8 cell. '#' is a full block; the half
// cells are named by the half they fill: lower case for the lower half, capitals for the upper,
// the letter for its side ('r' lower right, 'l' lower left, 'L' upper left, 'R' upper right).
constexpr const char* kPicture[kRows] = {
    "#.#.r#l.#..#.r#l.##l.#.#.###.#..", "#l#.#.#.#..#.#.#.#.#.#.#.#...#..",
    "###.#.#.#..#.###.#.#.#.#.###.#..", "#R#.#.#.RlrL.#.#.#.#.#.#.#...#..",
    "#.#.R#L..RL..#.#.##L.R#L.###.###",
};

consteval uint16_t PieceCode(char c) {
  switch (c) {
    case '#':
      return 14;
    case 'r':
      return 15;
    case 'l':
      return 16;
    case 'L':
      return 17;
    case 'R':
      return 18;
    default:
      throw "the logo picture uses '#', 'r', 'l', 'L', 'R' and '.'";
  }
}

// Row by row, left to right; fails to compile unless the picture has exactly one piece per
// particle.
consteval LogoHomesTable FromPicture() {
  LogoHomesTable t{};
  int n = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      char c = kPicture[row][column];
      if (c == '.') continue;
      if (n == kLogoPieces) throw "the logo has more pieces than particles";
      t.glyph[n] = PieceCode(c);
      t.x[n] = static_cast<uint16_t>(64 + 16 * column);
      t.y[n] = static_cast<uint16_t>(80 + 8 * row);
      ++n;
    }
    if (kPicture[row][kColumns] != '\0') throw "logo rows are 32 cells wide";
  }
  if (n != kLogoPieces) throw "the logo has fewer pieces than particles";
  return t;
}

}  // namespace

constinit const LogoHomesTable LogoHomes = FromPicture();

}  // namespace nd::data
