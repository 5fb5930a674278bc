#pragma once
// The title logo at rest: where each of its 90 pieces stands and which piece it is. Entry i
// belongs to particle i of the particle pool while the logo flies.
#include <cstdint>

namespace nd::data {

inline constexpr int kLogoPieces = 90;

// Three parallel arrays, in this order.
struct LogoHomesTable {
  uint16_t glyph[kLogoPieces];  // Font codes 14..18: a block or one of the four half cells
  uint16_t x[kLogoPieces];      // cursor x on the grid 64, 80, ..., 560
  uint16_t y[kLogoPieces];      // cursor y on the grid 80, 88, ..., 112
};

extern const LogoHomesTable LogoHomes;

}  // namespace nd::data
