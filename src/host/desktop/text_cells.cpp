/*
 * Draws text into a Picture cell by cell: PrintWrapped splits a text into rows and hands each to
 * PrintCells, which changes pixels through Invert. Because pixels are flipped, not set, text
 * belongs on blank cells; printing the same again erases it.
 */
#include "host/desktop/text_cells.hpp"

#include <algorithm>

#include "host/common/message_font.hpp"

namespace nd::desktop {

namespace {

// A glyph's pixels doubled across (the screen's pixels are tall) with a column between
// letters, its descenders and a row between lines.
constexpr int kCellWidth = 11, kCellHeight = 10;
constexpr int kMarginX = (640 - kTextColumns * kCellWidth) / 2, kMarginY = 4;
static_assert(kMarginY + kTextRows * kCellHeight <= 200, "every row on the screen");

// Even and odd rows lie 8192 bytes apart, the leftmost pixel in the high bit: x = 10, y = 3 is
// byte 8192 + 80 + 1, mask 0x20.
void Invert(Picture& p, int x, int y) {
  if (x < 0 || x >= 640 || y < 0 || y >= 200) return;
  p[8192 * (y % 2) + 80 * (y / 2) + x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
}

}  // namespace

void PrintCells(Picture& p, int column, int row, const std::string& utf8, int width, bool lit) {
  std::string text = host::GlyphText(utf8);
  if (width == 0) width = static_cast<int>(text.size());
  width = std::min(width, kTextColumns - column);
  if (width <= 0 || row < 0 || row >= kTextRows) return;
  // Cuts or pads with spaces, so that a lit band fills the whole width.
  text.resize(static_cast<size_t>(width), ' ');
  for (int i = 0; i < width; ++i) {
    const auto& glyph = host::GlyphFor(text[static_cast<size_t>(i)]);
    int x0 = kMarginX + (column + i) * kCellWidth, y0 = kMarginY + row * kCellHeight;
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        bool on = y < host::kGlyphRows && x < 2 * host::kGlyphColumns &&
                  (glyph[static_cast<size_t>(y)] & (0x10u >> (x / 2)));
        // Plain text flips the letter's pixels, lit text the ground around them.
        if (on != lit) Invert(p, x0 + x, y0 + y);
      }
    }
  }
}

int PrintWrapped(Picture& p, int column, int row, const std::string& utf8, int rows, bool lit) {
  const std::string text = host::GlyphText(utf8);
  // At least 1, so that the loop advances even when column is past the edge.
  const size_t width = static_cast<size_t>(std::max(1, kTextColumns - column));
  size_t at = 0;
  int used = 0;
  while (at < text.size() && used < rows) {
    size_t end = std::min(text.size(), at + width);
    if (end < text.size()) {
      // The search includes position end, so a word that exactly fills the row stays whole.
      const size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    PrintCells(p, column, row + used, text.substr(at, end - at), 0, lit);
    ++used;
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return used;
}

}  // namespace nd::desktop
