#pragma once
// The programmable interval timer's input clock, which is also the unit of virtual time.
#include <cstdint>

namespace nd::pc {

inline constexpr uint32_t kPitHz = 1'193'182;

}  // namespace nd::pc
