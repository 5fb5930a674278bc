#pragma once
// The game's own keyboard handler: it remembers the last byte the keyboard sent for each key.
#include <cstdint>

namespace nd {

namespace scan {
inline constexpr uint8_t kCtrl = 0x1D;
inline constexpr uint8_t kAlt = 0x38;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kF1 = 0x3B;
inline constexpr uint8_t kF2 = 0x3C;
inline constexpr uint8_t kF3 = 0x3D;
inline constexpr uint8_t kF4 = 0x3E;
inline constexpr uint8_t kF5 = 0x3F;
inline constexpr uint8_t kF6 = 0x40;
inline constexpr uint8_t kF7 = 0x41;
inline constexpr uint8_t kF8 = 0x42;
}  // namespace scan

void KeyboardIsr();
void ClearKeyState();
bool KeyDown(uint8_t scanCode);
// An edge-triggered function key: true once per press. Its latch bit in FunctionKeyLatch is set
// while the key is held after it acted and cleared when the key is seen up.
bool FunctionKeyPressed(uint8_t scanCode, uint8_t latch);

}  // namespace nd
