#pragma once
// One copy of the emulated adapter's memory, taken between pace points.
#include <array>
#include <cstdint>

#include "pc/pc.hpp"

namespace nd::desktop {

using Picture = std::array<uint8_t, pc::kVideoBytes>;

}  // namespace nd::desktop
