#pragma once
// The endless round of attract pages above the menu bar.
#include "pc/task.hpp"

namespace nd {

// Never returns: the menu tick leaves attract mode with F2 or F1.
pc::Task AttractCycle();
// F7's freeze, then a busy delay of eight countdowns of a 16-bit counter.
pc::Task PagePause();
pc::Task PauseTwice();

}  // namespace nd
