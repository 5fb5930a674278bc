#pragma once
// The endless round of attract pages above the menu bar.
#include "machine/task.hpp"

namespace nd {

// Never returns: the menu tick leaves attract mode with F2 or F1.
machine::Task AttractCycle();
// F7's freeze, then a busy delay of eight countdowns of a 16-bit counter.
machine::Task PagePause();
machine::Task PauseTwice();

}  // namespace nd
