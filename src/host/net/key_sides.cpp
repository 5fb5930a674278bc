#include "host/net/key_sides.hpp"

#include <algorithm>
#include <array>

namespace nd::net {

namespace {

// Q W E / A S D / Z X C, and the keypad's 7 8 9 / 4 5 6 / 1 2 3.
constexpr std::array<uint8_t, 9> kLeftControls = {0x10, 0x11, 0x12, 0x1E, 0x1F,
                                                  0x20, 0x2C, 0x2D, 0x2E};
constexpr std::array<uint8_t, 9> kRightControls = {0x47, 0x48, 0x49, 0x4B, 0x4C,
                                                   0x4D, 0x4F, 0x50, 0x51};
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF8 = 0x42;
// The grey arrow keys send this prefix before the keypad's codes.
constexpr uint8_t kExtendedPrefix = 0xE0;

}  // namespace

bool KeyAllowed(Side side, uint8_t byte) {
  const uint8_t code = byte & 0x7F;
  if (code >= kF1 && code <= kF8) return true;
  const auto& controls = side == Side::Left ? kLeftControls : kRightControls;
  if (std::find(controls.begin(), controls.end(), code) != controls.end()) return true;
  return side == Side::Right && byte == kExtendedPrefix;
}

}  // namespace nd::net
