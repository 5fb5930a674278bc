#pragma once
// Images written as rows of pixels, so each one can be seen in the source: '#' lit, '.' clear,
// leftmost pixel first. The helpers run at compile time, so a wrong character or a row of the
// wrong width is a compile error.
#include <cstddef>
#include <cstdint>

namespace nd::data {

// Up to 16 pixels of a row, from column `first`, as an Image16 word (bit 15 leftmost).
template <std::size_t N>
consteval uint16_t RowBits(const char (&row)[N], std::size_t first, std::size_t count) {
  uint16_t word = 0;
  for (std::size_t column = 0; column < count; ++column) {
    char pixel = row[first + column];
    if (pixel != '#' && pixel != '.') throw "image rows use '#' and '.'";
    if (pixel == '#') word |= static_cast<uint16_t>(0x8000u >> column);
  }
  return word;
}

// A whole row of 8, 10 or 16 pixels; the columns it does not name stay clear.
template <std::size_t N>
consteval uint16_t Row(const char (&row)[N]) {
  static_assert(N == 9 || N == 11 || N == 17, "image rows are 8, 10 or 16 pixels wide");
  return RowBits(row, 0, N - 1);
}

// The left or right word of a 32-pixel planet row.
consteval uint16_t Half(const char (&row)[33], int half) {
  return RowBits(row, 16 * static_cast<std::size_t>(half), 16);
}

}  // namespace nd::data
