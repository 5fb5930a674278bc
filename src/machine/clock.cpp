#include "machine/clock.hpp"

#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

void AdvanceTimeOfDay() {
  if (g.tick % 4 != 0) return;
  uint32_t count = pc::PC.TimeOfDay() + 1;
  if (count == 0x1800B0) {  // one day of standard ticks
    count = 0;
    pc::PC.biosData[pc::bda::kMidnight] = 1;
  }
  pc::PC.SetTimeOfDay(count);
}

}  // namespace nd
