/*
 * Sets the adapter and clock before starting StartUp, which probes the one and seeds from the
 * other.
 */
#include "machine/boot.hpp"

#include "machine/startup.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::machine {

using pc::PC;

void Boot(const BootConfig& config) {
  PC.Reset();
  ResetGameState();
  PC.videoPresent = config.displayPresent;
  PC.SetTimeOfDay(config.timeOfDay);
  PC.Start(StartUp);
}

}  // namespace nd::machine
