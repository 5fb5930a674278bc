#pragma once
// The interlaced 640 x 200 frame buffer (the adapter's memory) and its drawing primitives.
// Almost everything is drawn with XOR so that drawing it again removes it.
#include <cstdint>

namespace nd {

void BuildRowTable();
void SetGraphicsMode();
void ClearScreen();
void XorPixel(uint16_t x, uint16_t y);
void PlotPen();  // XorPixel at the phaser pen
// XORs an Image16 of `rows` rows centred on (x, y).
void XorBlit(int16_t x, int16_t y, int rows, const uint16_t* image);
// Stores one 32 x 32 planet frame centred near (x, y), on a byte boundary.
void DrawPlanetFrame(uint8_t frame, int16_t x, int16_t y);
void DrawStars();

// True when pixel (x, y) is lit.
bool PixelLit(int x, int y);

}  // namespace nd
