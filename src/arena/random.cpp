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
  return NextRandom(g.RandomState);
}

int16_t RandomX() {
  return DrawColumn(Random);
}

int16_t RandomY() {
  return DrawRow(Random);
}

}  // namespace nd
