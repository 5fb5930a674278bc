#pragma once
// Several keys and buttons may stand for one PC key: it goes down with the first of them and up
// with the last, so letting go of one while another is held does not release the control.
#include <functional>
#include <map>

#include "host/input/pc_keys.hpp"

namespace nd::input {

// A keyboard key is its usage; a pad's input is kPadSource * (pad + 1) + its input.
using Source = int;
inline constexpr Source kPadSource = 1000;

class HeldKeys {
 public:
  using Sink = std::function<void(PcKey key, bool down)>;
  explicit HeldKeys(Sink sink) : sink_(std::move(sink)) {}

  void Down(Source source, PcKey key);
  void Up(Source source);
  // Lets go of every source `which` selects (a pad that was unplugged).
  void UpWhere(const std::function<bool(Source)>& which);
  // Forgets everything without a word: the window let go of all keys itself.
  void Forget() { held_.clear(); }

  bool Holds(Source source) const { return held_.count(source) != 0; }
  size_t Count() const { return held_.size(); }

 private:
  bool Others(PcKey key) const;

  Sink sink_;
  std::map<Source, PcKey> held_;
};

}  // namespace nd::input
