#pragma once
// The browser's names for key positions (KeyboardEvent.code) and the PC keys they stand for.
#include <string_view>

#include "host/input/pc_keys.hpp"

namespace nd::web {

// The PC key at the position `code` names ("KeyQ", "Numpad8", "ArrowUp"), or kNoKey for a
// position the PC keyboard does not have. Positions, not characters: the same place on every
// layout, as on the desktop.
input::PcKey PcKeyForCode(std::string_view code);

}  // namespace nd::web
