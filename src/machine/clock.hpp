#pragma once

namespace nd {

// Keeps the BIOS clock running while the game owns the timer: every fourth fast tick stands
// for one standard tick.
void AdvanceTimeOfDay();

}  // namespace nd
