#include "display/screen.hpp"

#include <bit>
#include <cstring>

#include "arena/random.hpp"
#include "data/images.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

// The on-screen blit turns each row into memory order with one byte swap.
static_assert(std::endian::native == std::endian::little, "XorBlit assumes a little-endian host");

uint8_t* Screen() {
  return pc::PC.video.data();
}

// Down one pixel row: even rows live in the first bank, odd rows in the second.
uint16_t NextRow(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 8192);
  if (offset >= 16384) offset = static_cast<uint16_t>(offset - 16304);
  return offset;
}

}  // namespace

void BuildRowTable() {
  uint16_t v = 0;
  for (int y = 0; y < 200; y += 2) {
    g.RowTable[y] = v;
    g.RowTable[y + 1] = static_cast<uint16_t>(v + 8192);
    v = static_cast<uint16_t>(v + 80);
  }
}

void SetGraphicsMode() {
  pc::PC.SetVideoMode(6);
}

void ClearScreen() {
  pc::PC.video.fill(0);
}

void PlotPen() {
  XorPixel(g.penX, g.penY);
}

void XorBlit(int16_t x, int16_t y, int rows, const uint16_t* image) {
  int half = rows / 2;
  int x0 = x - half;
  if (x0 < 0) x0 += 640;
  int y0 = y - half;
  if (y0 < 0) y0 += 200;
  int shift = x0 % 8;
  uint8_t* screen = Screen();
  if (x0 >= 0 && x0 < 640 && y0 >= 0 && y0 <= 200 - rows) {
    // Every row on the screen, as for nearly every image: each comes straight from the row
    // table. A window past column 79 runs on into the row two lines down in either form.
    const uint16_t* rowOffset = &g.RowTable[y0];
    int column = x0 / 8;
    for (int r = 0; r < rows; ++r) {
      // The three bytes and the next (XORed with zero, so unchanged) as one big-endian word;
      // the furthest this reaches is byte 16,194, inside the buffer.
      uint8_t* bytes = screen + rowOffset[r] + column;
      uint32_t word;
      std::memcpy(&word, bytes, 4);
      word ^= __builtin_bswap32((uint32_t{image[r]} << 16) >> shift);
      std::memcpy(bytes, &word, 4);
    }
    return;
  }
  uint16_t offset = static_cast<uint16_t>(g.RowTable[y0] + x0 / 8);
  for (int r = 0; r < rows; ++r) {
    uint32_t v = (uint32_t{image[r]} << 8) >> shift;
    // A blit the game never asks for must still stay inside the buffer.
    screen[offset & 0x3FFF] ^= static_cast<uint8_t>(v >> 16);
    screen[(offset + 1) & 0x3FFF] ^= static_cast<uint8_t>(v >> 8);
    screen[(offset + 2) & 0x3FFF] ^= static_cast<uint8_t>(v);
    offset = NextRow(offset);
  }
}

void DrawPlanetFrame(uint8_t frame, int16_t x, int16_t y) {
  const uint16_t(*rows)[2] = data::PlanetFrames[frame % 16];
  uint16_t offset = static_cast<uint16_t>(g.RowTable[y - 16] + (x - 16) / 8);
  uint8_t* screen = Screen();
  for (int r = 0; r < 32; ++r) {
    for (int w = 0; w < 2; ++w) {
      screen[(offset + 2 * w) & 0x3FFF] = static_cast<uint8_t>(rows[r][w] >> 8);
      screen[(offset + 2 * w + 1) & 0x3FFF] = static_cast<uint8_t>(rows[r][w]);
    }
    offset = NextRow(offset);
  }
}

void DrawStars() {
  // No pace point falls among the draws, so no interrupt can draw in between: the stars come
  // from a copy of the generator, kept out of memory that the pixel writes might alias.
  RandomStateData r = g.RandomState;
  auto draw = [&r] { return NextRandom(r); };
  for (int i = 0; i < 512; ++i) {
    int16_t x = DrawColumn(draw);
    int16_t y = DrawRow(draw);
    XorPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  }
  g.RandomState = r;
}

bool PixelLit(int x, int y) {
  int offset = 8192 * (y % 2) + 80 * (y / 2) + x / 8;
  return pc::PC.video[offset] & kPixelMask[x % 8];
}

}  // namespace nd
