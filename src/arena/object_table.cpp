#include "arena/object_table.hpp"

#include <bit>
#include <cstring>

#include "pc/pc.hpp"

namespace nd {

namespace {

// Eight state bytes are read as one word, the first in its low byte.
static_assert(std::endian::native == std::endian::little, "slot sets assume a little-endian host");

constexpr uint64_t kHighBits = 0x8080'8080'8080'8080;

// The top bit of each byte of `high` (nothing else set), gathered into bits 0..7 in byte order:
// the multiplier's byte j is 2^(7 - j), so byte i's bit lands at bit 56 + i alone.
unsigned Gather(uint64_t high) {
  return static_cast<unsigned>(((high >> 7) * 0x0102'0408'1020'4080u) >> 56);
}

// Top bit of each byte that is above 0 as a signed byte: not zero, and its own top bit clear.
uint64_t AboveZero(uint64_t bytes) {
  uint64_t nonZero = (((bytes & ~kHighBits) + ~kHighBits) | bytes) & kHighBits;
  return nonZero & ~bytes;
}

// The slots 8 * side to 8 * side + 7 whose state bytes pass `test`.
template <class Test>
unsigned SideSlotsWhere(int side, Test test) {
  uint64_t bytes;
  std::memcpy(&bytes, &g.ObjectTable.state[8 * side], 8);
  return Gather(test(bytes)) << 8 * side;
}

// Top bit of each byte that is below 0 as a signed byte: its sign.
uint64_t BelowZero(uint64_t bytes) {
  return bytes & kHighBits;
}

}  // namespace

unsigned SlotsInPlay() {
  return SideSlotsWhere(0, AboveZero) | SideSlotsWhere(1, AboveZero);
}

unsigned SideSlotsInPlay(int side) {
  return SideSlotsWhere(side, AboveZero);
}

unsigned SlotsFizzling() {
  return SideSlotsWhere(0, BelowZero) | SideSlotsWhere(1, BelowZero);
}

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
