/*
 * Turns control numbers into PC key codes, names and meanings by arithmetic over parallel tables.
 * The ship tables are indexed by an action's position, so their order must match Action, and the
 * menu tables must match MenuKey. Callers must pass a control in 0..25, as the lookups index
 * without a check.
 */
#include "host/input/controls.hpp"

namespace nd::input {

namespace {

constexpr const char* kActionNames[kActions] = {
    "phaser",     "cloak",     "torpedo",    "turn_left", "impulse",
    "turn_right", "to_energy", "hyperspace", "to_shield",
};
constexpr const char* kActionMeanings[kActions] = {
    "fire phasers",         "cloak",           "fire photon torpedo",
    "rotate anticlockwise", "impulse engines", "rotate clockwise",
    "shield into energy",   "hyperspace",      "energy into shield",
};
constexpr const char* kMenuNames[kMenuKeys] = {
    "quit", "play", "left_robot", "right_robot", "planet", "gravity", "pause", "sound",
};
constexpr const char* kMenuMeanings[kMenuKeys] = {
    "quit, or back to the menu",
    "play",
    "left robot",
    "right robot",
    "planet",
    "gravity",
    "pause",
    "sound",
};

// The game's own keys, in the order of the actions above.
constexpr PcKey kShipKeys[2][kActions] = {
    {0x10, 0x11, 0x12, 0x1E, 0x1F, 0x20, 0x2C, 0x2D, 0x2E},  // Q W E / A S D / Z X C
    {0x47, 0x48, 0x49, 0x4B, 0x4C, 0x4D, 0x4F, 0x50, 0x51},  // keypad 7 8 9 / 4 5 6 / 1 2 3
};
constexpr PcKey kF1 = 0x3B;

}  // namespace

Side SideOf(Control control) {
  if (control < kActions) return Side::Left;
  if (control < 2 * kActions) return Side::Right;
  return Side::Menu;
}

PcKey ControlKey(Control control) {
  // The quotient picks the ship and the remainder the action: 13 gives row 1, entry 4, which is
  // 0x4C, keypad 5.
  if (control < 2 * kActions) return kShipKeys[control / kActions][control % kActions];
  // F1 to F8 have consecutive codes, so 18 gives 0x3B and 25 gives 0x42.
  return static_cast<PcKey>(kF1 + control - 2 * kActions);
}

std::string ControlName(Control control) {
  switch (SideOf(control)) {
    case Side::Left:
      return std::string("left.") + kActionNames[control];
    case Side::Right:
      return std::string("right.") + kActionNames[control - kActions];
    case Side::Menu:
      break;
  }
  return std::string("menu.") + kMenuNames[control - 2 * kActions];
}

std::optional<Control> FindControl(std::string_view name) {
  // Compares with the full names ControlName builds, so case counts and "impulse" without its side
  // finds nothing.
  for (Control c = 0; c < kControls; ++c)
    if (ControlName(c) == name) return c;
  return std::nullopt;
}

const char* ControlMeaning(Control control) {
  // Both ships share these texts: 4 and 13 each give "impulse engines".
  if (control < 2 * kActions) return kActionMeanings[control % kActions];
  return kMenuMeanings[control - 2 * kActions];
}

}  // namespace nd::input
