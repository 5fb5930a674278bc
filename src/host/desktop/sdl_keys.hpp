#pragma once
// Where each key of the host keyboard sits on the PC keyboard. SDL scancodes name physical
// positions, so the keys stay where the key chart shows them on any layout, and the keypad
// gives its own codes whatever the state of NumLock.
#include <SDL.h>

#include "host/desktop/pc_keys.hpp"

namespace nd::desktop {

// kNoKey for keys the PC keyboard does not have.
PcKey PcKeyFor(SDL_Scancode scancode);

}  // namespace nd::desktop
