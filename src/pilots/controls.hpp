#pragma once
// What flies a ship: nine controls per side, each with a press and a release action. The keys
// and the robot pilots drive the same actions, so every cost and refusal applies to both.
#include <cstdint>

namespace nd {

enum class Control : uint8_t {
  RotateCw,
  RotateCcw,
  ShieldEnergy,
  WeaponEnergy,
  FirePhasers,
  FirePhotons,
  ImpulseEngines,
  Cloak,
  HyperSpace,
};
inline constexpr int kControls = 9;

// Scan codes by side (0 left, 1 right) and Control.
extern const uint8_t KeyBindings[2][kControls];

void Press(int side, Control control);
void Release(int side, Control control);

// One poll of a ship's keys, or its robot when the side's RobotFlags bit is set.
void Pilot(int side);
inline void LeftPilot() {
  Pilot(0);
}
inline void RightPilot() {
  Pilot(1);
}

}  // namespace nd
