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

// The PNG file's bytes of `channels` 8-bit channels a pixel (1 grey, 3 RGB), rows top down.
std::string EncodePng(int width, int height, int channels, const uint8_t* pixels);

// Writes the picture as a PNG through the output writer; false when it cannot, with the
// message ("PATH: cause") in `error` when one is given.
bool WritePng(const std::string& path, const GreyImage& image, std::string* error = nullptr);

}  // namespace nd::host
