#pragma once
// Reading back the PNG files the program writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nd::testing {

struct DecodedPng {
  int width = 0;
  int height = 0;
  int channels = 0;           // as stored in the file
  std::vector<uint8_t> grey;  // one byte per pixel
};

// The picture in a PNG file's bytes, or nothing when they are not a PNG.
std::optional<DecodedPng> DecodePng(const std::string& bytes);

}  // namespace nd::testing
