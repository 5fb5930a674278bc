#pragma once
// A moment of the steady clock as nanoseconds, the form the sound's timestamps and the
// messages' expiry take.
#include <chrono>
#include <cstdint>

namespace nd::desktop {

inline int64_t SteadyNs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

inline int64_t SteadyNs() {
  return SteadyNs(std::chrono::steady_clock::now());
}

}  // namespace nd::desktop
