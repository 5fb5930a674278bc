#pragma once
// Virtual time that follows real time: PIT input cycles against the host's steady clock.
#include <chrono>
#include <cstdint>

#include "machine/costs.hpp"

namespace nd::host {

class VirtualClock {
 public:
  using Clock = std::chrono::steady_clock;

  // From now on, virtual time `at` is real time `real`.
  void Anchor(Clock::time_point real, uint64_t at) {
    real_ = real;
    virtual_ = at;
  }

  // The virtual time of a real moment; moments before the anchor read as the anchor.
  uint64_t VirtualAt(Clock::time_point t) const {
    if (t <= real_) return virtual_;
    auto ns = static_cast<unsigned __int128>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t - real_).count());
    return virtual_ + static_cast<uint64_t>(ns * pc::kPitHz / 1'000'000'000u);
  }

  // The real moment of a virtual time.
  Clock::time_point RealAt(uint64_t v) const {
    auto cycles = static_cast<__int128>(v) - static_cast<__int128>(virtual_);
    auto ns = static_cast<int64_t>(cycles * 1'000'000'000 / pc::kPitHz);
    return real_ + std::chrono::nanoseconds(ns);
  }

 private:
  Clock::time_point real_{};
  uint64_t virtual_ = 0;
};

}  // namespace nd::host
