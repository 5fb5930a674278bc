#include "arena/random.hpp"

#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

void SeedRandom(uint32_t timeOfDay) {
  RandomStateData& r = g.RandomState;
  r.r1 = static_cast<uint8_t>(timeOfDay);
  r.r2 = static_cast<uint8_t>(timeOfDay >> 8);
  r.r3 = static_cast<uint8_t>(timeOfDay >> 16);
  r.r4 = static_cast<uint8_t>(timeOfDay >> 24);
}

uint16_t Random() {
  // The foreground and the tick both draw; one draw must never be split by the other.
  pc::InterruptsOff guard;
  RandomStateData& r = g.RandomState;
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

int16_t RandomX() {
  for (;;) {
    int v = Random() & 0x3FF;
    if (v >= 8 && v <= 631) return static_cast<int16_t>(v);
  }
}

int16_t RandomY() {
  for (;;) {
    int v = Random() & 0x1FF;
    if (v >= 8 && v <= 191) return static_cast<int16_t>(v);
  }
}

}  // namespace nd
