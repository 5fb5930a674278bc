/*
 * Builds at compile time the starting object table: two ships in play, with the fields not set
 * here, torpedo slots included, left at zero.
 */
#include <initializer_list>

#include "arena/object_table.hpp"

namespace nd {

namespace {

constexpr ObjectTableData MakeTemplate() {
  ObjectTableData t{};
  // The two ships stand point-symmetric about (320, 92), facing each other.
  t.x[kLeftShip] = t.drawnX[kLeftShip] = 160;
  t.y[kLeftShip] = t.drawnY[kLeftShip] = 46;
  t.x[kRightShip] = t.drawnX[kRightShip] = 480;
  t.y[kRightShip] = t.drawnY[kRightShip] = 138;
  // Half of the 256 heading units in a turn; the left ship keeps 0.
  t.heading[kRightShip] = t.drawnHeading[kRightShip] = 128;
  for (int s : {kLeftShip, kRightShip}) {
    t.state[s] = 1;
    t.shield[s] = 31;
    t.energy[s] = 127;
    t.phaserTimer[s] = -1;  // ready
  }
  return t;
}

}  // namespace

constinit const ObjectTableData ObjectTemplate = MakeTemplate();

}  // namespace nd
