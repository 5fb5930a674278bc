/*
 * Turns events from keyboard, touch controls and pads into PC key changes. Each entry point names
 * its source with a string, finds the PC key it sends and passes both to one shared routine, which
 * reports a change only when a key's first source goes down or its last lets go. An empty result
 * means there is nothing to send.
 */
#include "host/web/web_input.hpp"

#include "host/input/physical_keys.hpp"
#include "host/web/key_codes.hpp"

namespace nd::web {

using input::Control;
using input::PcKey;

// Goes through the PC key to find the usage, trying usages upwards from 0; if several give the
// same PC key, the lowest wins.
std::optional<input::Usage> UsageForCode(std::string_view code) {
  const PcKey own = PcKeyForCode(code);
  if (own == input::kNoKey) return std::nullopt;
  for (input::Usage u = 0; u < input::kUsageCount; ++u) {
    if (input::PcKeyOfUsage(u) == own) return u;
  }
  return std::nullopt;
}

// Replaces the whole set of bindings, so keys assigned earlier are lost: set the layout first,
// then assign.
void WebInput::SetLayout(input::Layout layout) {
  keys_ = input::KeyBindings(layout);
}

void WebInput::AssignKeys(Control control, const std::vector<std::string>& codes) {
  if (control < 0 || control >= input::kControls) return;
  std::vector<input::Usage> usages;
  for (const std::string& code : codes) {
    if (std::optional<input::Usage> u = UsageForCode(code)) usages.push_back(*u);
  }
  keys_.Assign(control, usages);
}

// Two sources on one key: the presses count 1, then 2, and only the first reports down; the
// releases count 1, then 0, and only the last reports up.
std::optional<KeyChange> WebInput::Hold(const std::string& source, PcKey key, bool down) {
  if (down) {
    // A repeated press from a held source must not count again, or its single release would leave
    // the key down.
    if (key == input::kNoKey || held_.count(source)) return std::nullopt;
    held_[source] = key;
    if (++counts_[key] == 1) return KeyChange{key, true};
    return std::nullopt;
  }
  const auto it = held_.find(source);
  if (it == held_.end()) return std::nullopt;
  // What the press sent goes up, even if the bindings changed in between.
  const PcKey sent = it->second;
  held_.erase(it);
  if (--counts_[sent] == 0) {
    counts_.erase(sent);
    return KeyChange{sent, false};
  }
  return std::nullopt;
}

std::optional<KeyChange> WebInput::Key(std::string_view code, bool down) {
  const PcKey own = PcKeyForCode(code);
  if (own == input::kNoKey) return std::nullopt;
  const std::optional<input::Usage> usage = UsageForCode(code);
  // A key without a usage sends its own PC key. The prefix keeps keyboard, touch and pad sources
  // apart in the map.
  return Hold("key " + std::string(code), usage ? keys_.Sends(*usage) : own, down);
}

std::optional<KeyChange> WebInput::Touch(Control control, bool down) {
  if (control < 0 || control >= input::kControls) return std::nullopt;
  return Hold("touch " + std::to_string(control), input::ControlKey(control), down);
}

std::optional<KeyChange> WebInput::Pad(int pad, input::PadInput in, bool down) {
  if (pad < 0 || pad > 1 || in < 0 || in >= input::kPadInputCount) return std::nullopt;
  // Unswapped, pad 0 is Left and pad 1 Right; swapped, the comparison turns both round.
  const input::Side side = (pad == 0) != swapPads_ ? input::Side::Left : input::Side::Right;
  const std::optional<Control> control = pads_.ControlOf(side, in);
  if (!control) return std::nullopt;
  return Hold("pad " + std::to_string(pad) + " " + std::to_string(in), input::ControlKey(*control),
              down);
}

// Reports no key changes, so the caller must release the PC keys itself. Releases arriving later
// find no source and do nothing.
void WebInput::Clear() {
  held_.clear();
  counts_.clear();
}

std::string WebInput::KeysOf(Control control) const {
  std::string out;
  if (control < 0 || control >= input::kControls) return out;
  for (input::Usage u : keys_.KeysOf(control)) {
    if (!out.empty()) out += ", ";
    out += input::UsageName(u);
  }
  return out;
}

}  // namespace nd::web
