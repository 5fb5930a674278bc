#pragma once
// The foreground of play: a new game, and the frame loop that runs it.
#include "pc/task.hpp"

namespace nd {

pc::Task GameStart();
void NewGame();

}  // namespace nd
