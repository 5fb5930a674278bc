#include "machine/startup.hpp"

#include "arena/random.hpp"
#include "attract/menu.hpp"
#include "display/screen.hpp"
#include "machine/costs.hpp"
#include "machine/keyboard.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

using pc::PC;

namespace {

// Gives the video mode back, shows the text and ends the program. The status is this port's
// addition: the way out says 0, a missing adapter says 1.
pc::Pc::LeaveAwaiter QuitWithMessage(const char* text, int status) {
  PC.SetVideoMode(g.savedVideoMode);
  PC.DosPrint(text);
  return PC.Exit(status);
}

}  // namespace

bool CheckGraphicsAdapter() {
  constexpr uint16_t kOffsets[] = {0x0000, 0x1000, 0x2000, 0x3000};
  for (uint16_t k : kOffsets) PC.WriteVideoWord(k, k);
  for (int i = 3; i >= 0; --i) {
    if (PC.ReadVideoWord(kOffsets[i]) != kOffsets[i]) return false;
  }
  return true;
}

void StopDisketteMotors() {
  // The BIOS timer handler, which would time the motors out, does not run while we own the timer.
  PC.biosData[pc::bda::kDisketteTurnOff] = 0;
  PC.biosData[pc::bda::kDisketteMotorBits] &= 0xF0;
  PC.Out(0x3F2, 0x0C);
}

void SaveInterruptVectors() {
  g.savedTimerVector = PC.GetVector(pc::kTimerVector);
  g.savedKeyboardVector = PC.GetVector(pc::kKeyboardVector);
}

void RestoreInterruptVectors() {
  PC.DisableInterrupts();
  PC.SetVector(pc::kTimerVector, g.savedTimerVector);
  SetTimerRate(0);
  PC.SetVector(pc::kKeyboardVector, g.savedKeyboardVector);
  PC.EnableInterrupts();
}

void SetTimerRate(uint16_t divisor) {
  PC.Out(0x43, 0x36);
  PC.Out(0x40, static_cast<uint8_t>(divisor));
  PC.Out(0x40, static_cast<uint8_t>(divisor >> 8));
}

pc::Task StartUp() {
  g.savedVideoMode = PC.GetVideoMode();
  PC.Out(0x3BF, 0);  // a Hercules card must neither allow graphics nor map its second page
  if (!CheckGraphicsAdapter()) {
    co_await QuitWithMessage(kAdapterText, 1);
    co_return;
  }
  StopDisketteMotors();
  PC.DisableInterrupts();
  // The foreground's own stack is the coroutine chain the machine keeps; nothing to switch.
  SaveInterruptVectors();
  SetTimerRate(machine::kGameTimerDivisor);
  PC.SetVector(pc::kKeyboardVector, KeyboardIsr);
  PC.EnableInterrupts();
  BuildRowTable();
  SetGraphicsMode();
  SeedRandom(PC.TimeOfDay());
  g.soundOn = 1;
  co_await PC.TransferTo(MenuStart);
}

pc::Task ShutDown() {
  PC.DisableInterrupts();
  RestoreInterruptVectors();
  // Dropping the foreground chain here is the switch back to the caller's stack.
  co_await QuitWithMessage(kFarewellText, 0);
}

}  // namespace nd
