#pragma once
// The speaker effects. Game parts never touch the speaker: they raise a bit in SoundFlags, and
// once per game tick SoundTick plays the most important pending effect on timer counter 2.
#include <cstdint>

#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

inline constexpr uint8_t kSoundWarning = 0x01;     // shield low: two-tone warble
inline constexpr uint8_t kSoundPhaser = 0x02;      // rising sweep
inline constexpr uint8_t kSoundTorpedo = 0x04;     // launch click
inline constexpr uint8_t kSoundFizzle = 0x08;      // random rumble
inline constexpr uint8_t kSoundHyperspace = 0x10;  // falling whine
inline constexpr uint8_t kSoundExplosion = 0x80;   // the explosion owns the speaker

// Once per game tick, from the timer interrupt.
void SoundTick();
// Starts (or restarts) the phaser sweep from its first tone. Foreground.
void StartSweep();
// Drops every pending effect and switches the speaker off.
void Silence();
// Clears the timer-2 gate and the speaker data bit, leaving the rest of port 0x61 alone.
void SpeakerOff();

// Effect owners in the foreground share SoundFlags with the tick: one indivisible
// read-modify-write each.
inline void RaiseSound(uint8_t mask) {
  pc::InterruptsOff guard;
  g.SoundFlags = static_cast<uint8_t>(g.SoundFlags | mask);
}
inline void LowerSound(uint8_t mask) {
  pc::InterruptsOff guard;
  g.SoundFlags = static_cast<uint8_t>(g.SoundFlags & ~mask);
}

}  // namespace nd
