#pragma once
// What novaduel --setup edits: every control's keys and pad inputs, starting from the settings
// in effect. A key given to a second control stays on the first too, and both are shown as
// clashing until one of them gets another key: nothing is taken away behind the player's back.
#include <array>
#include <string>
#include <vector>

#include "host/input/controls.hpp"
#include "host/input/key_bindings.hpp"
#include "host/input/pad_bindings.hpp"

namespace nd::desktop {

class SetupModel {
 public:
  SetupModel(input::Layout layout, const input::KeyBindings& keys, const input::PadBindings& pads);

  // The control picked; moving stays on the grid of the screen.
  input::Control Picked() const { return picked_; }
  void Move(int down, int across);

  // Gives the picked control this key, alone (`add`: besides its others). Returns what to say.
  std::string BindKey(input::Usage usage, bool add);
  std::string BindPad(input::PadInput input, bool add);
  void Clear();
  // Every control's keys as the layout has them; the pads stay as they are.
  void UseLayout(input::Layout layout);
  input::Layout Layout() const { return layout_; }

  const std::vector<input::Usage>& KeysOf(input::Control c) const {
    return keys_[static_cast<size_t>(c)];
  }
  const std::vector<input::PadInput>& PadsOf(input::Control c) const {
    return pads_[static_cast<size_t>(c)];
  }
  // "K: right.impulse and left.torpedo", one for each key or pad input held twice.
  std::vector<std::string> Clashes() const;
  bool Clashing(input::Control c) const;

  // Only without clashes.
  input::KeyBindings Keys() const;
  input::PadBindings Pads() const;

 private:
  input::Layout layout_;
  std::array<std::vector<input::Usage>, input::kControls> keys_;
  std::array<std::vector<input::PadInput>, input::kControls> pads_;
  input::Control picked_ = 0;
};

}  // namespace nd::desktop
