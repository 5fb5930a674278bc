#pragma once
// A press and its release closer together than one of the game's polls would be lost: the
// game looks at which keys are down, and the key would be up again before any look. Such a
// release is held back until the press has lasted `least` (one tick), so that at least one
// poll sees the key down. Key macro tools, remote desktops and a loaded machine send such
// taps; a replay never goes through here, so it still delivers exactly what it holds.
#include <cstdint>
#include <utility>
#include <vector>

#include "host/input/pc_keys.hpp"

namespace nd::input {

class ShortPresses {
 public:
  ShortPresses(Typematic& keyboard, uint64_t least) : keyboard_(keyboard), least_(least) {}

  // Times never go backwards, as for Typematic.
  void Press(PcKey key, uint64_t time);
  void Release(PcKey key, uint64_t time);
  void ReleaseAll(uint64_t time);
  // Delivers the releases held back that are due at or before `time`, then the repeats.
  void Until(uint64_t time);

  bool Waiting() const { return !late_.empty(); }

 private:
  struct Press_ {
    PcKey key;
    uint64_t at;
  };
  void Deliver(uint64_t time);

  Typematic& keyboard_;
  uint64_t least_;
  std::vector<Press_> pressed_;                   // the last press of each key held
  std::vector<std::pair<uint64_t, PcKey>> late_;  // releases held back, the soonest due first
};

}  // namespace nd::input
