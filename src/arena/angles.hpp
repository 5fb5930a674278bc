#pragma once
// Angles: 256 units to the turn, 0 along +x, 64 down the screen. Table trigonometry only.
#include <cstdint>

#include "arena/fixed.hpp"
#include "data/trig_tables.hpp"

namespace nd {

using Angle = uint8_t;

inline int16_t Sin(Angle a) {
  return data::SineTable[a];
}
inline int16_t Cos(Angle a) {
  return data::SineTable[static_cast<Angle>(a + 64)];
}

// About a sixteenth of a pixel per tick along the heading: the impulse engines' thrust.
inline Fixed32 SinDiv8(Angle a) {
  return {Sin(a) >> 3};
}
inline Fixed32 CosDiv8(Angle a) {
  return {Cos(a) >> 3};
}
// About two pixels per tick: a torpedo's muzzle velocity.
inline Fixed32 SinTimes4(Angle a) {
  return ScaledWord(Sin(a), 2);
}
inline Fixed32 CosTimes4(Angle a) {
  return ScaledWord(Cos(a), 2);
}

// The heading from an origin towards a target dx, dy away, truncated towards the nearer axis.
Angle AngleFromDelta(int16_t dx, int16_t dy);

}  // namespace nd
