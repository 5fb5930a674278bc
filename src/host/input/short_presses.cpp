#include "host/input/short_presses.hpp"

#include <algorithm>

namespace nd::input {

void ShortPresses::Deliver(uint64_t time) {
  size_t done = 0;
  while (done < late_.size() && late_[done].first <= time) {
    keyboard_.Release(late_[done].second, late_[done].first);
    ++done;
  }
  late_.erase(late_.begin(), late_.begin() + static_cast<std::ptrdiff_t>(done));
}

void ShortPresses::Press(PcKey key, uint64_t time) {
  Deliver(time);
  // Pressed again before its late release: that release goes now, and this press counts anew.
  auto late =
      std::find_if(late_.begin(), late_.end(), [key](const auto& l) { return l.second == key; });
  if (late != late_.end()) {
    late_.erase(late);
    keyboard_.Release(key, time);
  }
  std::erase_if(pressed_, [key](const Press_& p) { return p.key == key; });
  pressed_.push_back({key, time});
  keyboard_.Press(key, time);
}

void ShortPresses::Release(PcKey key, uint64_t time) {
  Deliver(time);
  auto pressed = std::find_if(pressed_.begin(), pressed_.end(),
                              [key](const Press_& p) { return p.key == key; });
  if (pressed == pressed_.end()) {
    keyboard_.Release(key, time);  // nothing known of its press: Typematic decides
    return;
  }
  const uint64_t due = pressed->at + least_;
  pressed_.erase(pressed);
  if (time >= due) {
    keyboard_.Release(key, time);
  } else {
    // Kept in the order due: a key let go of later may have been pressed earlier.
    auto after = std::upper_bound(late_.begin(), late_.end(), due,
                                  [](uint64_t t, const auto& l) { return t < l.first; });
    late_.insert(after, {due, key});
  }
}

void ShortPresses::ReleaseAll(uint64_t time) {
  Deliver(time);
  late_.clear();  // still held as far as the keyboard knows: let go of with the rest
  pressed_.clear();
  keyboard_.ReleaseAll(time);
}

void ShortPresses::Until(uint64_t time) {
  Deliver(time);
  keyboard_.RepeatUntil(time);
}

}  // namespace nd::input
