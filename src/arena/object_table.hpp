#pragma once
#include "state/game_state.hpp"

namespace nd {

// The table at the start of every game.
extern const ObjectTableData ObjectTemplate;

// Records that the slot's image is now to be shown at its live position and heading.
void CommitPosition(int slot);

// The slots by state, bit s for slot s: those in play (state above 0) and those fizzling
// (below 0). The per-pass and per-tick loops visit only these, and since no slot's step
// changes another slot's state, a set taken before such a loop holds throughout it.
unsigned SlotsInPlay();
unsigned SlotsFizzling();
// Those in play among the side's eight slots, its ship's and its torpedoes'.
unsigned SideSlotsInPlay(int side);

}  // namespace nd
