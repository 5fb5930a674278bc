#pragma once
// What the page's keyboard, pads and touch controls send the PC: the desktop's bindings (a
// layout, then controls given keys of their own) for the keyboard and the window's pad
// defaults for up to two pads. A PC key held through several of them goes down once and up
// when the last lets go.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input/key_bindings.hpp"
#include "host/input/pad_bindings.hpp"

namespace nd::web {

struct KeyChange {
  input::PcKey key;
  bool down;
  bool operator==(const KeyChange&) const = default;
};

class WebInput {
 public:
  void SetLayout(input::Layout layout);
  // The control is given exactly these keys (KeyboardEvent codes); unknown codes are skipped.
  void AssignKeys(input::Control control, const std::vector<std::string>& codes);
  // The first pad flies the right ship.
  void SwapPads(bool swap) { swapPads_ = swap; }

  // A key of the page's keyboard by its KeyboardEvent code.
  std::optional<KeyChange> Key(std::string_view code, bool down);
  // An on-screen control.
  std::optional<KeyChange> Touch(input::Control control, bool down);
  // Pad 0 or 1's button or stick direction, numbered as the window's pads are.
  std::optional<KeyChange> Pad(int pad, input::PadInput in, bool down);
  // Everything let go at once (the page lost the keyboard); the game lets go of the PC keys.
  void Clear();

  // The keys a control has now, by name ("Q", "Keypad 7"), comma-separated.
  std::string KeysOf(input::Control control) const;

 private:
  std::optional<KeyChange> Hold(const std::string& source, input::PcKey key, bool down);

  input::KeyBindings keys_;
  input::PadBindings pads_;
  bool swapPads_ = false;
  std::map<std::string, input::PcKey> held_;  // what each held source sends
  std::map<input::PcKey, int> counts_;
};

// The host key at a KeyboardEvent code, numbered as the settings file's keys are; none for
// codes without a PC key.
std::optional<input::Usage> UsageForCode(std::string_view code);

}  // namespace nd::web
