#pragma once
// PNG output for screenshots and contact sheets.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc.hpp"

namespace nd::host {

// An 8-bit grey picture, row by row.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The 640 x 200 picture held in the emulated adapter's memory: lit 255, dark 0.
GreyImage ScreenPicture(const std::array<uint8_t, pc::kVideoBytes>& video);

// Writes the picture as a PNG; false (and errno set) when the file cannot be written.
bool WritePng(const std::string& path, const GreyImage& image);

}  // namespace nd::host
