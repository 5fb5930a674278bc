#pragma once
// The lobby's time: milliseconds of the steady clock, the same for both ports and the loop.
#include <chrono>
#include <cstdint>

namespace nd::server {

inline int64_t SteadyMs(
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now()) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace nd::server
