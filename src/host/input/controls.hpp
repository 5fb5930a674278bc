#pragma once
// The controls the players and the menu have, named as the settings file names them, and the PC
// key each one stands for: a bound key or button sends that key's make and break codes, so the
// game cannot tell it from the original.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/input/pc_keys.hpp"

namespace nd::input {

enum class Side { Left, Right, Menu };

// Each side's nine, in the order of the key chart's 3 x 3 block, row by row.
enum class Action {
  Phaser,
  Cloak,
  Torpedo,
  TurnLeft,
  Impulse,
  TurnRight,
  ToEnergy,  // shield into energy
  Hyperspace,
  ToShield,  // energy into shield
};
inline constexpr int kActions = 9;

// The menu's eight: F1 to F8.
enum class MenuKey { Quit, Play, LeftRobot, RightRobot, Planet, Gravity, Pause, Sound };
inline constexpr int kMenuKeys = 8;

// 0..8 the left ship's actions, 9..17 the right ship's, 18..25 the menu's keys.
using Control = int;
inline constexpr int kControls = 2 * kActions + kMenuKeys;

constexpr Control ShipControl(Side side, Action action) {
  return (side == Side::Right ? kActions : 0) + static_cast<int>(action);
}
constexpr Control MenuControl(MenuKey key) {
  return 2 * kActions + static_cast<int>(key);
}
Side SideOf(Control control);

// The PC key the control stands for (keypad 5 for the right ship's impulse).
PcKey ControlKey(Control control);
// "right.impulse", "menu.quit".
std::string ControlName(Control control);
std::optional<Control> FindControl(std::string_view name);
// What the control does, for help and the key tester: "impulse engines".
const char* ControlMeaning(Control control);

}  // namespace nd::input
