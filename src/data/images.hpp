#pragma once
// The pre-drawn image sets. Every XOR-drawn image is an Image16: one 16-bit word per row, top row
// first, bit 15 the leftmost pixel, a set bit a pixel to invert.
#include <cstdint>

namespace nd::data {

extern const uint16_t ShipImagesLeft[16][16];  // by ShipDirection; image k points at 16 * k
extern const uint16_t ShipImagesRight[16][16];
extern const uint16_t TorpedoImagesLeft[8][8];  // by TorpedoDirection; image k points at 32 * k
extern const uint16_t TorpedoImagesRight[8][8];
extern const uint16_t FizzleFrames[8][8];       // XOR differences, toggled 1..7, 0, 1..7, 0
extern const uint16_t PlanetFrames[16][32][2];  // 32 x 32, left word first, stored plainly
extern const uint16_t Font[128][8];             // by character code mod 128

}  // namespace nd::data
