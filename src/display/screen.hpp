#pragma once
// The interlaced 640 x 200 frame buffer (the adapter's memory) and its drawing primitives.
// Almost everything is drawn with XOR so that drawing it again removes it.
#include <cstdint>

#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

inline constexpr uint8_t kPixelMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

void BuildRowTable();
void SetGraphicsMode();
void ClearScreen();
// Inline: explosions, hyperspace clouds and stars toggle thousands of pixels a second.
inline void XorPixel(uint16_t x, uint16_t y) {
  pc::PC.video[g.RowTable[y] + x / 8] ^= kPixelMask[x % 8];
}
void PlotPen();  // XorPixel at the phaser pen
// XORs an Image16 of `rows` rows centred on (x, y).
void XorBlit(int16_t x, int16_t y, int rows, const uint16_t* image);
// Stores one 32 x 32 planet frame centred near (x, y), on a byte boundary.
void DrawPlanetFrame(uint8_t frame, int16_t x, int16_t y);
void DrawStars();

// True when pixel (x, y) is lit.
bool PixelLit(int x, int y);

}  // namespace nd
