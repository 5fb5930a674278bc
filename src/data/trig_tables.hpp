/*
 * Shares two read-only lookup tables of 16-bit entries, signed and unsigned.
 */
#pragma once
#include <cstdint>

namespace nd::data {

extern const int16_t SineTable[256];
extern const uint16_t TangentTable[32];

}  // namespace nd::data
