/*
 * Searches the held sources for others on the same PC key, so the sink hears only first presses
 * and last releases.
 */
#include "host/input/held_keys.hpp"

namespace nd::input {

bool HeldKeys::Others(PcKey key) const {
  for (const auto& [source, held] : held_)
    if (held == key) return true;
  return false;
}

void HeldKeys::Down(Source source, PcKey key) {
  if (key == kNoKey || held_.count(source)) return;
  // Asked before the insertion, or the source would count itself.
  bool first = !Others(key);
  held_[source] = key;
  if (first) sink_(key, true);
}

void HeldKeys::Up(Source source) {
  auto it = held_.find(source);
  if (it == held_.end()) return;
  PcKey key = it->second;
  held_.erase(it);
  if (!Others(key)) sink_(key, false);
}

void HeldKeys::UpWhere(const std::function<bool(Source)>& which) {
  for (auto it = held_.begin(); it != held_.end();) {
    // Taken first because Up erases this entry and invalidates `it`.
    auto next = std::next(it);
    if (which(it->first)) Up(it->first);
    it = next;
  }
}

}  // namespace nd::input
