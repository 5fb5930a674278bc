#pragma once
// Ships, torpedoes and fizzles on the screen: every toggle XORs the image at the committed
// position and heading, so the same toggle again takes it off.
#include <cstdint>

namespace nd {

int ShipDirection(int slot);     // 0..15: the heading rounded to a sixteenth of a turn
int TorpedoDirection(int slot);  // 0..7

// side 0 is the left ship (slot 0), side 1 the right ship (slot 8).
void ToggleShip(int side);
void DrawShipIfHidden(int side);
void EraseShipIfShown(int side);
void ToggleTorpedo(int slot);
void ToggleFizzle(int slot);

inline void ToggleLeftShip() {
  ToggleShip(0);
}
inline void ToggleRightShip() {
  ToggleShip(1);
}
inline void DrawLeftShipIfHidden() {
  DrawShipIfHidden(0);
}
inline void DrawRightShipIfHidden() {
  DrawShipIfHidden(1);
}
inline void EraseLeftShipIfShown() {
  EraseShipIfShown(0);
}
inline void EraseRightShipIfShown() {
  EraseShipIfShown(1);
}

}  // namespace nd
