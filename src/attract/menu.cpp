#include "attract/menu.hpp"

#include "arena/frame_loop.hpp"
#include "attract/attract_cycle.hpp"
#include "attract/menu_bar.hpp"
#include "display/screen.hpp"
#include "machine/clock.hpp"
#include "machine/keyboard.hpp"
#include "machine/sound.hpp"
#include "machine/startup.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

using pc::PC;

namespace {

// A function key that flips an option once per press, with the box that shows it.
struct OptionKey {
  uint8_t scanCode;
  uint8_t latch;     // its bit of FunctionKeyLatch
  void (*hilite)();  // none for the sound switch
  uint8_t GameState::*flag;
  uint8_t mask;
};

constexpr OptionKey kOptionKeys[] = {
    {scan::kF3, 0x01, HiliteRobotL, &GameState::RobotFlags, 0x01},
    {scan::kF4, 0x02, HiliteRobotR, &GameState::RobotFlags, 0x02},
    {scan::kF5, 0x04, HilitePlanet, &GameState::Options, 0x01},
    {scan::kF6, 0x08, HiliteGravity, &GameState::Options, 0x02},
    {scan::kF7, 0x10, HilitePause, &GameState::paused, 0x01},
    {scan::kF8, 0x20, nullptr, &GameState::soundOn, 0x01},
};

void ReadOptionKey(const OptionKey& k) {
  if (!FunctionKeyPressed(k.scanCode, k.latch)) return;
  if (k.hilite) k.hilite();
  g.*k.flag ^= k.mask;
}

}  // namespace

void MenuTimerIsr() {
  // Acknowledge first: F2 and F1 below leave without returning from the interrupt.
  PC.Out(0x20, 0x20);
  g.tick = static_cast<uint8_t>(g.tick + 1);
  AdvanceTimeOfDay();
  if ((g.tick & 15) == 0) {
    g.planetFrame = static_cast<uint8_t>(g.planetFrame + 1);
    DrawPlanetFrame(g.planetFrame, 592, 24);  // whether or not the planet option is on
  }
  for (const OptionKey& k : kOptionKeys) ReadOptionKey(k);
  if (KeyDown(scan::kF2)) {
    PC.RequestTransfer(GameStart);  // with both down, a game starts
  } else if (KeyDown(scan::kF1)) {
    PC.RequestTransfer(ShutDown);
  }
}

void InstallMenuTimer() {
  PC.DisableInterrupts();
  PC.SetVector(pc::kTimerVector, MenuTimerIsr);
  PC.EnableInterrupts();
}

pc::Task WaitWhilePaused() {
  PC.EnableInterrupts();
  // Tested before the loop rather than in a while: clang 14 crashes splitting the plain loop.
  if (!(g.paused & 1)) co_return;
  do {
    co_await PC.WaitForInterrupt();
  } while (g.paused & 1);
}

pc::Task MenuStart() {
  PC.DisableInterrupts();
  // Whatever led here has been dropped with the foreground that ran it: the stack is empty.
  g.paused = 0;
  Silence();
  ClearKeyState();  // the F1 that ended a game must not quit as well
  InstallMenuTimer();
  PC.EnableInterrupts();
  ClearScreen();
  DrawStars();
  MenuBar();
  co_await AttractCycle();
}

}  // namespace nd
