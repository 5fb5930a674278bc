#pragma once
// What the speaker circuit is told, and when: the input of the sound renderer.
#include <cstdint>

namespace nd::pc {

enum class SpeakerWrite : uint8_t {
  Port61,       // value: the byte written to port 0x61 (bit 0 timer-2 gate, bit 1 speaker data)
  Pit2Control,  // value: the control byte for counter 2 (its output goes high, counting stops)
  Pit2Count,    // value: the complete divisor written to counter 2 (0 means 65,536)
};

struct SpeakerEvent {
  uint64_t time;  // PIT input cycles since power-on
  SpeakerWrite what;
  uint16_t value;
};

}  // namespace nd::pc
