#pragma once
// Photon torpedoes: launch, redraw, retirement and the fizzle that frees the slot.

namespace nd {

// Launches from the side's ship (0 left, 1 right) into its free torpedo slot.
void LaunchTorpedo(int side, int slot);
inline void LaunchLeftTorpedo(int slot) {
  LaunchTorpedo(0, slot);
}
inline void LaunchRightTorpedo(int slot) {
  LaunchTorpedo(1, slot);
}

// The frame loop's redraw of one side's torpedoes; expired ones are retired here.
void RedrawTorpedoes(int side);
// Takes a torpedo out of flight: its image off, then it fizzles out.
void RetireTorpedo(int slot);
void FizzleStep();

}  // namespace nd
