#pragma once
#include "state/game_state.hpp"

namespace nd {

// The table at the start of every game.
extern const ObjectTableData ObjectTemplate;

// Records that the slot's image is now to be shown at its live position and heading.
void CommitPosition(int slot);

}  // namespace nd
