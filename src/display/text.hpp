#pragma once
// Text: glyphs of the Font XORed at a cursor that names the centre of the next 10 x 8 cell.
#include <cstdint>

namespace nd {

struct Cursor {
  uint16_t x;
  uint16_t y;
  friend bool operator==(Cursor, Cursor) = default;
};

inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kHalfSpace = 31;
inline constexpr uint8_t kSpace = 32;

Cursor DrawChar(Cursor at, uint8_t code);
// Prints a zero-terminated text of glyph codes.
Cursor PrintInline(Cursor at, const char* text);
Cursor PrintDecimal(uint16_t value, Cursor at);

}  // namespace nd
