/*
 * Draws ships, torpedoes and fizzles by picking an image and passing it to XorBlit. Ships and
 * torpedoes use the drawn position and heading and flip bit 0 of their drawn flag at each toggle,
 * which the two conditional ship calls test first.
 */
#include "display/sprites.hpp"

#include "data/images.hpp"
#include "display/screen.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

const uint16_t (*const kShipImages[2])[16] = {data::ShipImagesLeft, data::ShipImagesRight};

}  // namespace

// Adding half a step rounds to the nearest, and the cast wraps: heading 247 gives 15, but 248
// becomes 256, hence 0.
int ShipDirection(int slot) {
  return static_cast<uint8_t>(g.ObjectTable.drawnHeading[slot] + 8) / 16;
}

int TorpedoDirection(int slot) {
  return static_cast<uint8_t>(g.ObjectTable.drawnHeading[slot] + 16) / 32;
}

void ToggleShip(int side) {
  ObjectTableData& o = g.ObjectTable;
  int slot = 8 * side;
  o.drawn[slot] ^= 1;
  XorBlit(o.drawnX[slot], o.drawnY[slot], 16, kShipImages[side][ShipDirection(slot)]);
}

void DrawShipIfHidden(int side) {
  if (!(g.ObjectTable.drawn[8 * side] & 1)) ToggleShip(side);
}

void EraseShipIfShown(int side) {
  if (g.ObjectTable.drawn[8 * side] & 1) ToggleShip(side);
}

void ToggleTorpedo(int slot) {
  ObjectTableData& o = g.ObjectTable;
  o.drawn[slot] ^= 1;
  const uint16_t(*set)[8] = slot < 8 ? data::TorpedoImagesLeft : data::TorpedoImagesRight;
  XorBlit(o.drawnX[slot], o.drawnY[slot], 8, set[TorpedoDirection(slot)]);
}

// Keeps no drawn flag: erasing needs the same x, y and fizzle / 8 as drawing did.
void ToggleFizzle(int slot) {
  const ObjectTableData& o = g.ObjectTable;
  XorBlit(o.x[slot], o.y[slot], 8, data::FizzleFrames[(o.fizzle[slot] / 8) % 8]);
}

}  // namespace nd
