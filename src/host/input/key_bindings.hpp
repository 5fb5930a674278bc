#pragma once
// Which control each key of the host keyboard is given to, starting from a layout.
#include <optional>
#include <string_view>
#include <vector>

#include "host/input/controls.hpp"
#include "host/input/physical_keys.hpp"

namespace nd::input {

// classic: the game's own chart, the right ship on the keypad and the grey keys around the
// arrows. laptop: the same, and the right ship on U I O / J K L / M , . too, in the keypad's
// arrangement, as laptops with an embedded keypad have it.
enum class Layout { Classic, Laptop };
std::optional<Layout> FindLayout(std::string_view name);
const char* LayoutName(Layout layout);

class KeyBindings {
 public:
  explicit KeyBindings(Layout layout = Layout::Classic);

  // Gives the control exactly these keys, taking each from the control that had it.
  void Assign(Control control, const std::vector<Usage>& keys);

  std::optional<Control> ControlOf(Usage usage) const;
  const std::vector<Usage>& KeysOf(Control control) const { return keys_[control]; }

  // What the key sends the game. A bound key sends its control's PC key; a key whose own code is
  // that one (grey Up for keypad 8) sends its own bytes, 0xE0 and all, as it always did. A key
  // bound to nothing sends its own PC key unless that key is one of the game's controls, which
  // only the bindings reach (so an override really takes a key away).
  PcKey Sends(Usage usage) const;

  bool operator==(const KeyBindings&) const = default;

 private:
  std::vector<Usage> keys_[kControls];
};

}  // namespace nd::input
