#pragma once
// The PC speaker's effects: owners raise a bit of SoundFlags, the game tick plays the highest.
#include <cstdint>

namespace nd {

inline constexpr uint8_t kSoundWarning = 0x01;
inline constexpr uint8_t kSoundPhaser = 0x02;
inline constexpr uint8_t kSoundTorpedo = 0x04;
inline constexpr uint8_t kSoundFizzle = 0x08;
inline constexpr uint8_t kSoundHyperspace = 0x10;
inline constexpr uint8_t kSoundExplosion = 0x80;

void SoundTick();
void StartSweep();
void Silence();
void RaiseSound(uint8_t mask);
void LowerSound(uint8_t mask);

}  // namespace nd
