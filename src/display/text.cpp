/*
 * Draws text one code at a time: both print functions pass the cursor through DrawChar, which
 * returns where the next character goes. Spaces and control codes only move it.
 */
#include "display/text.hpp"

#include "data/images.hpp"
#include "display/screen.hpp"

namespace nd {

namespace {

// A line that runs past the right edge goes on at the start of the next one.
Cursor WrapTest(Cursor c) {
  // Advancing from (635, 192) gives x 645, which becomes (5, 0): the bottom line continues at the
  // top.
  if (c.x >= 640) {
    c.x = static_cast<uint16_t>(c.x - 640);
    c.y = static_cast<uint16_t>(c.y + 8);
    if (c.y >= 200) c.y = static_cast<uint16_t>(c.y - 200);
  }
  return c;
}

}  // namespace

Cursor DrawChar(Cursor c, uint8_t code) {
  switch (code) {
    case kCarriageReturn:
      return {10, c.y};
    case kLineFeed:
      return {c.x, static_cast<uint16_t>(c.y + 8)};
    case kHalfSpace:
      return WrapTest({static_cast<uint16_t>(c.x + 5), c.y});
    case kSpace:
      break;
    default:
      XorBlit(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 8, data::Font[code % 128]);
  }
  return WrapTest({static_cast<uint16_t>(c.x + 10), c.y});
}

Cursor PrintInline(Cursor c, const char* text) {
  for (; *text; ++text) c = DrawChar(c, static_cast<uint8_t>(*text));
  return c;
}

// Recursion prints the higher digits first: 305 calls itself with 30, then 3. Zero still prints
// one digit.
Cursor PrintDecimal(uint16_t value, Cursor c) {
  uint16_t q = value / 10;
  if (q != 0) c = PrintDecimal(q, c);
  return DrawChar(c, static_cast<uint8_t>('0' + value % 10));
}

}  // namespace nd
