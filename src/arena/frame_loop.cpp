#include "arena/frame_loop.hpp"

#include "arena/object_table.hpp"
#include "arena/tick.hpp"
#include "display/screen.hpp"
#include "display/sprites.hpp"
#include "display/status.hpp"
#include "machine/costs.hpp"
#include "machine/keyboard.hpp"
#include "machine/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

using machine::PC;

void NewGame() {
  g.ObjectTable = ObjectTemplate;
  ClearScreen();
  DrawStars();
  DrawLeftShipIfHidden();
  DrawRightShipIfHidden();
  g.LabelFlags &= 0xF0;
  ToggleLeftShieldLabel();
  ToggleRightShieldLabel();
  ToggleLeftEnergyLabel();
  ToggleRightEnergyLabel();
  g.SoundFlags = 0;
}

machine::Task GameStart() {
  g.paused = 0;
  NewGame();
  ClearKeyState();
  InstallGameTimer();
  for (;;) {
    DrawStatusBars();
    co_await PC.Pace(machine::kFramePassCycles);
  }
}

}  // namespace nd
