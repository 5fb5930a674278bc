#pragma once
// Attract mode: its entry, its timer handler with the option keys, and the pause the pages obey.
#include "pc/task.hpp"

namespace nd {

// The one way into attract mode: after start-up, after F1 in a game and after an explosion.
pc::Task MenuStart();
void InstallMenuTimer();
void MenuTimerIsr();
// Lets the menu tick run and waits as long as F7 holds the pause.
pc::Task WaitWhilePaused();

}  // namespace nd
