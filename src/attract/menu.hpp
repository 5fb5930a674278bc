#pragma once
// Attract mode: its timer handler, the menu bar and the option keys.
#include "machine/task.hpp"

namespace nd {

machine::Task MenuStart();
void MenuTimerIsr();
void InstallMenuTimer();

}  // namespace nd
