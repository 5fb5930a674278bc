/*
 * Keeps the last scan byte of each key, whose bit 7 alone says up or down; the interrupt handler
 * writes it, the queries read it.
 */
#include "machine/keyboard.hpp"

#include <cstring>

#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

using pc::PC;

bool KeyDown(uint8_t scanCode) {
  return !(g.KeyState[scanCode] & 0x80);
}

bool FunctionKeyPressed(uint8_t scanCode, uint8_t latch) {
  if (!KeyDown(scanCode)) {
    g.FunctionKeyLatch &= static_cast<uint8_t>(~latch);
    return false;
  }
  if (g.FunctionKeyLatch & latch) return false;
  g.FunctionKeyLatch |= latch;
  return true;
}

void KeyboardIsr() {
  uint8_t b = PC.In(0x60);
  // Del sends 0x53 going down and 0xD3 coming up; both land in slot 0x53.
  g.KeyState[b & 0x7F] = b;
  uint8_t control = PC.In(0x61);
  PC.Out(0x61, static_cast<uint8_t>(control | 0x80));
  PC.Out(0x61, control);
  if (KeyDown(scan::kCtrl) && KeyDown(scan::kAlt) && KeyDown(scan::kDel)) {
    PC.SetBiosWord(pc::bda::kResetFlag, 0x1234);  // a warm start, without the memory test
    PC.WarmRestart();
    return;
  }
  PC.Out(0x20, 0x20);
}

void ClearKeyState() {
  // Zeros here would read as every key held down.
  std::memset(g.KeyState, 0x80, sizeof g.KeyState);
}

}  // namespace nd
