#pragma once
// The status area of a game: the S and E labels beside each ship's shield and energy bars.
#include <cstdint>

namespace nd {

// side 0 left, 1 right.
void ToggleShieldLabel(int side);
void ToggleEnergyLabel(int side);
inline void ToggleLeftShieldLabel() {
  ToggleShieldLabel(0);
}
inline void ToggleRightShieldLabel() {
  ToggleShieldLabel(1);
}
inline void ToggleLeftEnergyLabel() {
  ToggleEnergyLabel(0);
}
inline void ToggleRightEnergyLabel() {
  ToggleEnergyLabel(1);
}

void DrawStatusBars();

}  // namespace nd
