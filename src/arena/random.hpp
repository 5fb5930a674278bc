#pragma once
// The game's one random generator, shared by every part that draws from it.
#include <cstdint>

#include "state/game_state.hpp"

namespace nd {

void SeedRandom(uint32_t timeOfDay);
uint16_t Random();
int16_t RandomX();  // a column an object can stand on: 8..631
int16_t RandomY();  // a row an object can stand on: 8..191

// One step of the generator on the state `r`: Random() steps the game's own; a routine that
// draws many times with no pace point in between may step a copy and store it back.
inline uint16_t NextRandom(RandomStateData& r) {
  unsigned sum = r.r1 + r.r4 + 1u;
  unsigned carry = sum > 0xFF ? 1 : 0;
  uint8_t n = static_cast<uint8_t>((sum & 0xFF) + r.r5 + carry);
  r.r5 = r.r4;
  r.r4 = r.r3;
  r.r3 = r.r2;
  r.r2 = r.r1;
  r.r1 = n;
  return static_cast<uint16_t>(n | (r.r2 << 8));
}

// RandomX and RandomY on any source of draws.
template <class Draw>
int16_t DrawColumn(Draw draw) {
  for (;;) {
    int v = draw() & 0x3FF;
    if (v >= 8 && v <= 631) return static_cast<int16_t>(v);
  }
}
template <class Draw>
int16_t DrawRow(Draw draw) {
  for (;;) {
    int v = draw() & 0x1FF;
    if (v >= 8 && v <= 191) return static_cast<int16_t>(v);
  }
}

}  // namespace nd
