#pragma once
// Attract mode: its entry, its timer handler with the option keys, and the pause the pages obey.
#include "machine/task.hpp"

namespace nd {

// The one way into attract mode: after start-up, after F1 in a game and after an explosion.
machine::Task MenuStart();
void InstallMenuTimer();
void MenuTimerIsr();
// Lets the menu tick run and waits as long as F7 holds the pause.
machine::Task WaitWhilePaused();

}  // namespace nd
