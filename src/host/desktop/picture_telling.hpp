#pragma once
// When the window is told of a new picture: once a game tick, as soon as that tick's picture is
// there (the picture follows the game's rhythm, not the rhythm of the looks at the clock), and
// otherwise at most once a refresh, which is all the window could show.
#include <chrono>
#include <cstdint>

namespace nd::desktop {

class PictureTelling {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PictureTelling(int64_t framePeriodNs)
      : frame_(framePeriodNs), told_(Clock::now() - frame_) {}

  void Published() { unshown_ = true; }

  // True when the window is to be told now, of the pictures published since it last was.
  bool Due(Clock::time_point now, uint64_t tick) {
    const auto since = now - told_;
    if (!unshown_ || since < frame_ / 2 || (tick == toldTick_ && since < frame_ * 3 / 4)) {
      return false;
    }
    unshown_ = false;
    told_ = now;
    toldTick_ = tick;
    return true;
  }

 private:
  std::chrono::nanoseconds frame_;
  Clock::time_point told_;
  bool unshown_ = false;  // a picture published that the window has not been told of
  uint64_t toldTick_ = 0;
};

}  // namespace nd::desktop
