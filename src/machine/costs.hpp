#pragma once
// How much virtual time the foreground's work takes, in PIT input cycles (1,193,182 per second).
// The game itself never waits on a clock: it runs as fast as the machine lets it and counts
// passes and busy-loop steps. These costs stand in for a machine of the game's own era so that
// everything counted in passes keeps the pace players knew.
#include <cstdint>

#include "pc/pit_rate.hpp"

namespace nd::machine {

using pc::kPitHz;

// The divisor the game gives timer channel 0: 72.8 interrupts per second.
inline constexpr uint32_t kGameTimerDivisor = 16'390;

// One pass of the game frame loop: two passes per timer tick, which keeps the energy transfers
// (one unit per four polls) and the fizzle (64 passes, about 0.44 s) at a playable speed.
inline constexpr uint32_t kFramePassCycles = kGameTimerDivisor / 2;

// One decrement of a busy-delay counter: a page pause of 524,288 decrements then lasts about
// 1.76 s, as on the machines the game was made for.
inline constexpr uint32_t kBusyDecrementCycles = 4;

// One step of the title logo's flight: four ticks, so a flight of 30 steps lasts about 1.6 s.
inline constexpr uint32_t kLogoFlyStepCycles = 4 * kGameTimerDivisor;

// One pass of the ship explosion takes as long as a frame pass; each of its 90 particle steps a
// ninetieth of it, so the speaker clicks fall at their own times within the pass.
inline constexpr uint32_t kExplosionPassCycles = kFramePassCycles;
inline constexpr uint32_t kExplosionParticles = 90;

// End of particle step i (0-based) of an explosion pass, measured from the start of the pass;
// the 90 steps share the pass exactly.
constexpr uint32_t ExplosionStepEnd(uint32_t i) {
  return (i + 1) * kExplosionPassCycles / kExplosionParticles;
}

}  // namespace nd::machine
