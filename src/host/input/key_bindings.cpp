#include "host/input/key_bindings.hpp"

#include <algorithm>

namespace nd::input {

namespace {

// USB usages of the keys each layout gives, in the order of the actions.
constexpr Usage kLeftKeys[kActions] = {20, 26, 8, 4, 22, 7, 29, 27, 6};  // Q W E A S D Z X C
constexpr Usage kKeypad[kActions] = {95, 96, 97, 92, 93,
                                     94, 89, 90, 91};  // keypad 7 8 9 4 5 6 1 2 3
// Home Up PageUp / Left (none) Right / End Down PageDown: they send the keypad's codes after 0xE0.
constexpr std::optional<Usage> kGreyKeys[kActions] = {74, 82, 75, 80, std::nullopt, 79, 77, 81, 78};
constexpr Usage kLaptopKeys[kActions] = {24, 12, 18, 13, 14, 15, 16, 54, 55};  // U I O J K L M , .
constexpr Usage kF1 = 58;

constexpr PcKey Code(PcKey key) {
  return key & 0x7F;
}

bool IsControlKey(PcKey key) {
  if (key >= kPrintScreen) return false;
  for (Control c = 0; c < kControls; ++c)
    if (ControlKey(c) == Code(key)) return true;
  return false;
}

}  // namespace

std::optional<Layout> FindLayout(std::string_view name) {
  if (name == "classic") return Layout::Classic;
  if (name == "laptop") return Layout::Laptop;
  return std::nullopt;
}

const char* LayoutName(Layout layout) {
  return layout == Layout::Laptop ? "laptop" : "classic";
}

KeyBindings::KeyBindings(Layout layout) {
  for (int a = 0; a < kActions; ++a) {
    keys_[a] = {kLeftKeys[a]};
    std::vector<Usage>& right = keys_[kActions + a];
    if (layout == Layout::Laptop) right.push_back(kLaptopKeys[a]);
    right.push_back(kKeypad[a]);
    if (kGreyKeys[a]) right.push_back(*kGreyKeys[a]);
  }
  for (int m = 0; m < kMenuKeys; ++m) keys_[2 * kActions + m] = {kF1 + m};
}

void KeyBindings::Assign(Control control, const std::vector<Usage>& keys) {
  for (std::vector<Usage>& held : keys_) {
    std::erase_if(held,
                  [&](Usage u) { return std::find(keys.begin(), keys.end(), u) != keys.end(); });
  }
  keys_[control] = keys;
}

std::optional<Control> KeyBindings::ControlOf(Usage usage) const {
  for (Control c = 0; c < kControls; ++c)
    if (std::find(keys_[c].begin(), keys_[c].end(), usage) != keys_[c].end()) return c;
  return std::nullopt;
}

PcKey KeyBindings::Sends(Usage usage) const {
  PcKey own = PcKeyOfUsage(usage);
  if (std::optional<Control> control = ControlOf(usage)) {
    PcKey key = ControlKey(*control);
    return own < kPrintScreen && Code(own) == key ? own : key;
  }
  return IsControlKey(own) ? kNoKey : own;
}

}  // namespace nd::input
