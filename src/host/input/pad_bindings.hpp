#pragma once
// Which control each button and stick direction of a game pad is given to. The numbers are those
// of SDL's game-controller API (its buttons, then its axes in each direction), so a pad is
// described the same way whatever make it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/controls.hpp"

namespace nd::input {

// 0..20: a button; 32 + 2 * axis: the axis pushed towards its positive end (right, down, a
// trigger pressed), one more: towards its negative end.
using PadInput = int;
inline constexpr int kPadButtons = 21;
inline constexpr int kPadAxes = 6;
inline constexpr PadInput kFirstAxisInput = 32;
inline constexpr PadInput kPadInputCount = kFirstAxisInput + 2 * kPadAxes;

constexpr PadInput AxisInput(int axis, bool negative) {
  return kFirstAxisInput + 2 * axis + (negative ? 1 : 0);
}

// "a", "dpup", "start", "+leftx", "-lefty", "righttrigger".
std::string PadInputName(PadInput input);
std::optional<PadInput> FindPadInput(std::string_view name);

// Dead zone of the sticks and triggers, out of 32767: past kAxisPress the direction counts as
// held, and it stays held until it is back under kAxisRelease, so a stick resting near the
// threshold does not chatter.
inline constexpr int kAxisPress = 12000;
inline constexpr int kAxisRelease = 9000;
bool AxisHeld(int16_t value, bool negative, bool wasHeld);

// Whether two controls are read on one pad (a ship's own, or the menu's on both), so that they
// cannot share a button.
bool ReadOnOnePad(Control a, Control b);

// Every pad flies its side's ship with the same defaults: a stick or the d-pad turns, the right
// trigger, stick up or d-pad up thrusts, A phasers, B torpedoes, Y cloaks, X jumps, the
// shoulders move energy; Start plays and Back quits.
class PadBindings {
 public:
  PadBindings();

  // Gives a ship's or the menu's control exactly these inputs, taking each from what had it on
  // the pads concerned.
  void Assign(Control control, const std::vector<PadInput>& inputs);

  // What the input does on the pad flying `side` (Left or Right): one of its ship's controls or
  // a menu key.
  std::optional<Control> ControlOf(Side side, PadInput input) const;
  const std::vector<PadInput>& InputsOf(Control control) const { return inputs_[control]; }

  bool operator==(const PadBindings&) const = default;

 private:
  std::vector<PadInput> inputs_[kControls];
};

}  // namespace nd::input
