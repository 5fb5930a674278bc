#pragma once
// Fixed32: signed 16.16 fixed point, held in the tables as an integer word and a fraction word.
#include <cstdint>

namespace nd {

struct Fixed32 {
  int32_t raw;

  static constexpr Fixed32 FromWords(int16_t integer, uint16_t fraction) {
    return {static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(integer)) << 16) |
                                 fraction)};
  }
  constexpr int16_t Integer() const {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(raw) >> 16));
  }
  constexpr uint16_t Fraction() const { return static_cast<uint16_t>(raw); }

  // Adding the fraction words first and carrying into the integer words is plain 32-bit
  // addition, wrapping as the 16-bit machine's words did.
  friend constexpr Fixed32 operator+(Fixed32 a, Fixed32 b) {
    return {static_cast<int32_t>(static_cast<uint32_t>(a.raw) + static_cast<uint32_t>(b.raw))};
  }
};

// Reads and writes a Fixed32 kept as two words of a table.
constexpr Fixed32 Load(int16_t integer, uint16_t fraction) {
  return Fixed32::FromWords(integer, fraction);
}
inline void Store(Fixed32 value, int16_t& integer, uint16_t& fraction) {
  integer = value.Integer();
  fraction = value.Fraction();
}

// A 16-bit velocity word sign-extended and scaled by 2^shift, as a Fixed32 raw value.
constexpr Fixed32 ScaledWord(int16_t word, int shift) {
  return {static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(word)) << shift)};
}

}  // namespace nd
