#pragma once
// Which key bytes a side may send into the shared game: its own ship's controls and the menu
// keys F1 to F8, as make or break codes. Everything else (the other ship's keys, Ctrl+Alt+Del,
// keys the game does not read) stays on the machine it was pressed on.
#include <cstdint>

#include "host/net/protocol.hpp"

namespace nd::net {

bool KeyAllowed(Side side, uint8_t byte);

}  // namespace nd::net
