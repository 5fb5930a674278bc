#include "arena/object_table.hpp"

#include "pc/pc.hpp"

namespace nd {

void CommitPosition(int slot) {
  // A move the tick makes before this is in the copy; one made after sets `moved` again.
  pc::InterruptsOff guard;
  ObjectTableData& o = g.ObjectTable;
  o.drawnX[slot] = o.x[slot];
  o.drawnY[slot] = o.y[slot];
  o.drawnHeading[slot] = o.heading[slot];
  o.moved[slot] = 0;
}

}  // namespace nd
