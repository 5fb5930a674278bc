#pragma once
// Switching the emulated PC on: what every host does before it starts driving virtual time.
#include <cstdint>

namespace nd::machine {

struct BootConfig {
  uint32_t timeOfDay = 0;      // BIOS count of 18.2 Hz ticks since midnight: the random seed
  bool displayPresent = true;  // false: the adapter's memory is absent
};

// Resets the machine and the game's state, then starts the game at its entry point. The host
// then calls PC.RunUntil() to let virtual time pass.
void Boot(const BootConfig& config);

}  // namespace nd::machine
