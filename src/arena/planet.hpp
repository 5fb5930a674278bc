#pragma once
// The planet in the middle of the field and the gravity that pulls towards it.
#include <cstdint>

namespace nd {

inline constexpr uint8_t kOptionPlanet = 0x01;
inline constexpr uint8_t kOptionGravity = 0x02;
inline constexpr int16_t kPlanetX = 319;
inline constexpr int16_t kPlanetY = 99;

void Gravity(int slot);
// The game tick's planet step (every 16th tick, when the planet is present).
void AnimatePlanet();
// True when (x, y) lies in the planet's contact box.
bool AtPlanet(int16_t x, int16_t y);
// Drains ships and destroys torpedoes that touch the planet; the last step of Collisions.
// Only the slots among `candidates` (bit s for slot s) can be in play; each one's state is
// looked at again.
void PlanetContact(unsigned candidates);

}  // namespace nd
