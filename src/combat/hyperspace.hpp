#pragma once
// Hyperspace: the jump, the particle cloud the tick animates, and the ship's return.

namespace nd {

// side 0 is the left ship (particles 0-31), side 1 the right ship (particles 32-63).
void HyperspaceJump(int side);
void HyperspaceCloudStep(int side);
// Ends any running cloud at once, taking its pixels off the screen; the ship stays away.
void StopHyperspaceClouds();

// Particle helpers shared with the ship explosion.
void InitParticles(int slot, int first, int count);
void PlotParticles(int first, int count);

}  // namespace nd
