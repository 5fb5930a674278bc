#include "attract/menu.hpp"

#include "arena/frame_loop.hpp"
#include "display/screen.hpp"
#include "machine/clock.hpp"
#include "machine/keyboard.hpp"
#include "machine/pc.hpp"
#include "machine/sound.hpp"
#include "machine/startup.hpp"
#include "state/game_state.hpp"

// Provisional attract mode: clock, corner planet, F2 and F1. The pages, the menu bar and the
// option keys come with the attract-mode work.

namespace nd {

using machine::PC;

void MenuTimerIsr() {
  PC.Out(0x20, 0x20);  // first: the keys below may leave without returning
  g.tick = static_cast<uint8_t>(g.tick + 1);
  AdvanceTimeOfDay();
  if ((g.tick & 15) == 0) {
    g.planetFrame = static_cast<uint8_t>(g.planetFrame + 1);
    DrawPlanetFrame(g.planetFrame, 592, 24);
  }
  if (KeyDown(scan::kF2)) {
    PC.RequestTransfer(GameStart);
  } else if (KeyDown(scan::kF1)) {
    PC.RequestTransfer(ShutDown);
  }
}

void InstallMenuTimer() {
  PC.DisableInterrupts();
  PC.SetVector(machine::kTimerVector, MenuTimerIsr);
  PC.EnableInterrupts();
}

machine::Task MenuStart() {
  PC.DisableInterrupts();
  g.paused = 0;
  Silence();
  ClearKeyState();
  InstallMenuTimer();
  PC.EnableInterrupts();
  ClearScreen();
  DrawStars();
  for (;;) co_await PC.WaitForInterrupt();
}

}  // namespace nd
