#include "machine/clock.hpp"

#include "machine/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

void AdvanceTimeOfDay() {
  if (g.tick % 4 != 0) return;
  uint32_t count = machine::PC.TimeOfDay() + 1;
  if (count == 0x1800B0) {  // one day of standard ticks
    count = 0;
    machine::PC.biosData[machine::bda::kMidnight] = 1;
  }
  machine::PC.SetTimeOfDay(count);
}

}  // namespace nd
