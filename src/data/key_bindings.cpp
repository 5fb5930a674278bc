#include "pilots/controls.hpp"

namespace nd {

// Each side's nine keys form a 3 x 3 block with the same meaning by position: phasers, cloak,
// photons on top; rotate, impulse, rotate in the middle; energy, hyperspace, shield below.
const uint8_t KeyBindings[2][kControls] = {
    // RotateCw, RotateCcw, ShieldEnergy, WeaponEnergy, FirePhasers, FirePhotons, Impulse,
    // Cloak, HyperSpace
    {0x20, 0x1E, 0x2E, 0x2C, 0x10, 0x12, 0x1F, 0x11, 0x2D},  // D A C Z Q E S W X
    {0x4D, 0x4B, 0x51, 0x4F, 0x47, 0x49, 0x4C, 0x48, 0x50},  // keypad 6 4 3 1 7 9 5 8 2
};

}  // namespace nd
