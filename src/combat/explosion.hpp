#pragma once
#include "pc/task.hpp"

namespace nd {

// Bursts the destroyed ship (0 left, 1 right) into all 90 particles with a click train.
pc::Task ShipExplosion(int side);

}  // namespace nd
