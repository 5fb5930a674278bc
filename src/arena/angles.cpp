#include "arena/angles.hpp"

#include <cstdlib>

namespace nd {

namespace {

// Index of the last tangent entry not above ratio (0..32767). The table rises from 0, so
// halving steps find it: each takes the upper half when that half's first entry is not above.
int OctantAngle(uint32_t small, uint32_t large) {
  uint32_t ratio = static_cast<uint16_t>((small << 16) / large) >> 1;
  int k = 0;
  for (int step = 16; step > 0; step /= 2) {
    if (data::TangentTable[k + step] <= ratio) k += step;
  }
  return k;
}

}  // namespace

Angle AngleFromDelta(int16_t dx, int16_t dy) {
  bool negX = dx < 0;
  bool negY = dy < 0;
  uint32_t mx = static_cast<uint32_t>(std::abs(int32_t{dx}));
  uint32_t my = static_cast<uint32_t>(std::abs(int32_t{dy}));
  int base;
  if (mx == my) {
    base = 32;
  } else if (my < mx) {
    base = OctantAngle(my, mx);
  } else {
    base = 64 - OctantAngle(mx, my);
  }
  int angle = base;
  if (negX && negY) {
    angle = 128 + base;
  } else if (negX) {
    angle = 128 - base;
  } else if (negY) {
    angle = 256 - base;
  }
  return static_cast<Angle>(angle);
}

}  // namespace nd
