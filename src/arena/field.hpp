#pragma once
// The field objects live on: a torus of columns 8..631 and rows 8..191 inside the screen.
#include <cstdint>

namespace nd {

// A sum that fell below 0 is first brought back by the screen's size, then into the band.
constexpr int16_t WrapIntoBand(int c, int screenSize) {
  int band = screenSize - 16;
  if (c < 0) c += screenSize;
  if (c < 8) {
    c += band;
  } else if (c >= 8 + band) {
    c -= band;
  }
  return static_cast<int16_t>(c);
}
constexpr int16_t WrapColumn(int x) {
  return WrapIntoBand(x, 640);
}
constexpr int16_t WrapRow(int y) {
  return WrapIntoBand(y, 200);
}

// Particles and the phaser pen wrap around the whole screen instead.
constexpr int16_t WrapScreen(int c, int screenSize) {
  if (c < 0) return static_cast<int16_t>(c + screenSize);
  if (c >= screenSize) return static_cast<int16_t>(c - screenSize);
  return static_cast<int16_t>(c);
}

}  // namespace nd
