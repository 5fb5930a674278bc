#pragma once
// This side's keys from a person at a keyboard (the window's, the page's): each press and
// release stamped when the game loop takes it, which is at most a frame after it happened,
// plus the input delay already in the limit of Pull.
#include <utility>
#include <vector>

#include "host/input/pc_keys.hpp"
#include "host/input/short_presses.hpp"
#include "host/net/net_game.hpp"

namespace nd::net {

class LiveKeys : public KeySource {
 public:
  LiveKeys();
  LiveKeys(const LiveKeys&) = delete;
  LiveKeys& operator=(const LiveKeys&) = delete;

  void Press(input::PcKey key) { pending_.push_back({true, key}); }
  void Release(input::PcKey key) { pending_.push_back({false, key}); }
  void ReleaseAll() { releaseAll_ = true; }

  void Pull(uint64_t limit, OwnKeys& own) override;

 private:
  input::Typematic keyboard_;
  input::ShortPresses presses_;
  std::vector<std::pair<bool, input::PcKey>> pending_;
  bool releaseAll_ = false;
  std::vector<pc::KeyByte> bytes_;
};

}  // namespace nd::net
