/*
 * Turns pad inputs into names and back, decides when an axis counts as pressed, and keeps the list
 * of inputs that each control answers to. The name tables and enums below stand in the order of
 * the PadInput numbers, so a number finds its name by index. Both ships start from the same
 * default lists; that works because a lookup names the side its pad flies, while the menu's
 * controls count on either pad.
 */
#include "host/input/pad_bindings.hpp"

#include <algorithm>

namespace nd::input {

namespace {

constexpr const char* kButtonNames[kPadButtons] = {
    "a",
    "b",
    "x",
    "y",
    "back",
    "guide",
    "start",
    "leftstick",
    "rightstick",
    "leftshoulder",
    "rightshoulder",
    "dpup",
    "dpdown",
    "dpleft",
    "dpright",
    "misc1",
    "paddle1",
    "paddle2",
    "paddle3",
    "paddle4",
    "touchpad",
};
constexpr const char* kAxisNames[kPadAxes] = {
    "leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger",
};
constexpr int kTriggers = 4;  // the axes from here on only press one way

enum Button {
  A,
  B,
  X,
  Y,
  Back,
  Guide,
  Start,
  LeftStick,
  RightStick,
  LeftShoulder,
  RightShoulder,
  DpUp,
  DpDown,
  DpLeft,
  DpRight
};
enum Axis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };

const std::vector<PadInput> kDefaults[kActions] = {
    {A},                                                             // phaser
    {Y},                                                             // cloak
    {B},                                                             // torpedo
    {DpLeft, AxisInput(LeftX, true)},                                // turn_left
    {AxisInput(RightTrigger, false), AxisInput(LeftY, true), DpUp},  // impulse
    {DpRight, AxisInput(LeftX, false)},                              // turn_right
    {LeftShoulder},                                                  // to_energy
    {X},                                                             // hyperspace
    {RightShoulder},                                                 // to_shield
};

}  // namespace

bool ReadOnOnePad(Control a, Control b) {
  return SideOf(a) == SideOf(b) || SideOf(a) == Side::Menu || SideOf(b) == Side::Menu;
}

std::string PadInputName(PadInput input) {
  if (input >= 0 && input < kPadButtons) return kButtonNames[input];
  if (input < kFirstAxisInput || input >= kPadInputCount) return {};
  int axis = (input - kFirstAxisInput) / 2;
  // Odd offsets are the negative direction: 35 is offset 3, so axis 1 and negative, which gives
  // "-lefty". 41 is the negative side of a trigger and has no name.
  bool negative = (input - kFirstAxisInput) % 2;
  if (axis >= kTriggers) return negative ? std::string() : kAxisNames[axis];
  return std::string(negative ? "-" : "+") + kAxisNames[axis];
}

std::optional<PadInput> FindPadInput(std::string_view name) {
  for (PadInput i = 0; i < kPadInputCount; ++i) {
    std::string own = PadInputName(i);
    // Numbers 21 to 31 and the negative sides of the triggers have empty names; skipping them
    // keeps an empty name from matching.
    if (!own.empty() && own == name) return i;
  }
  return std::nullopt;
}

bool AxisHeld(int16_t value, bool negative, bool wasHeld) {
  // Widened to int before negating, as 32768, the opposite of the lowest int16_t, does not fit in
  // 16 bits. A reach of 10000 does not start a press but keeps one going.
  int reach = negative ? -int{value} : int{value};
  return reach >= (wasHeld ? kAxisRelease : kAxisPress);
}

PadBindings::PadBindings() {
  for (int a = 0; a < kActions; ++a) {
    inputs_[ShipControl(Side::Left, static_cast<Action>(a))] = kDefaults[a];
    inputs_[ShipControl(Side::Right, static_cast<Action>(a))] = kDefaults[a];
  }
  inputs_[MenuControl(MenuKey::Quit)] = {Back};
  inputs_[MenuControl(MenuKey::Play)] = {Start};
}

void PadBindings::Assign(Control control, const std::vector<PadInput>& inputs) {
  for (Control c = 0; c < kControls; ++c) {
    // Giving A to a left ship's control leaves the right ship's lists alone; giving it to a menu
    // control takes it from both ships.
    if (!ReadOnOnePad(c, control)) continue;
    std::erase_if(inputs_[c], [&](PadInput i) {
      return std::find(inputs.begin(), inputs.end(), i) != inputs.end();
    });
  }
  inputs_[control] = inputs;
}

std::optional<Control> PadBindings::ControlOf(Side side, PadInput input) const {
  for (Control c = 0; c < kControls; ++c) {
    if (SideOf(c) != side && SideOf(c) != Side::Menu) continue;
    if (std::find(inputs_[c].begin(), inputs_[c].end(), input) != inputs_[c].end()) return c;
  }
  return std::nullopt;
}

}  // namespace nd::input
