#pragma once
// The foreground of play: a new game, and the frame loop that runs it.
#include "machine/task.hpp"

namespace nd {

machine::Task GameStart();
void NewGame();

}  // namespace nd
