#include "arena/frame_loop.hpp"

#include "arena/object_table.hpp"
#include "arena/tick.hpp"
#include "attract/menu.hpp"
#include "combat/collisions.hpp"
#include "combat/explosion.hpp"
#include "combat/phasers.hpp"
#include "combat/torpedoes.hpp"
#include "display/screen.hpp"
#include "display/sprites.hpp"
#include "display/status.hpp"
#include "machine/costs.hpp"
#include "machine/keyboard.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "pilots/controls.hpp"
#include "state/game_state.hpp"

namespace nd {

using pc::PC;

namespace {

constexpr uint8_t kLatchF7 = 0x10;
constexpr uint8_t kLatchF8 = 0x20;

// A ship is drawn and erased only through the forms that consult `drawn`, so it is never drawn
// or erased twice whatever the passes go through.
void RedrawShip(int side) {
  ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  if (o.phaserTimer[s] == 20) {  // the tick holds 20 until the beam is off the screen
    EraseBeam(side);
    o.phaserTimer[s] = 19;
  }
  int8_t state = o.state[s];  // read once: a jump the pilot makes shows in the next pass
  if (state == 0) {
    EraseShipIfShown(side);
  } else if (state > 0) {
    Pilot(side);
    if (o.drive[s] & 2) {
      EraseShipIfShown(side);  // cloaked: the drawn position stays where it was last shown
    } else {
      if (o.moved[s]) {
        EraseShipIfShown(side);
        CommitPosition(s);
      }
      DrawShipIfHidden(side);
    }
  }
  RedrawTorpedoes(side);
}

// Steps 1 to 10 of a pass: the side whose ship is destroyed, or -1.
int PlayPass() {
  RedrawShip(0);
  RedrawShip(1);
  Collisions();
  FizzleStep();
  DrawStatusBars();
  if (g.ObjectTable.shield[kLeftShip] < 0) return 0;
  if (g.ObjectTable.shield[kRightShip] < 0) return 1;
  return -1;
}

pc::Task ShipDestroyed(int side) {
  ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  EraseShipIfShown(side);
  {
    pc::InterruptsOff guard;
    o.moved[s] = o.turnRate[s] = o.drive[s] = 0;
    o.state[s] = 0;
  }
  uint16_t& winner = side == 0 ? g.scoreRight : g.scoreLeft;
  winner = static_cast<uint16_t>(winner + 1);
  co_await ShipExplosion(side);
  co_await PC.TransferTo(MenuStart);
}

}  // namespace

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

pc::Task GameStart() {
  // Entered from the menu tick with interrupts still off: no tick sees a half-made game.
  g.paused = 0;
  // A cloud left running by the last game must not land a ship in this one.
  g.hyperCountLeft = g.hyperCountRight = 0;
  NewGame();
  ClearKeyState();
  InstallGameTimer();
  for (;;) {
    if (!(g.paused & 1)) {
      int destroyed = PlayPass();
      if (destroyed >= 0) co_await ShipDestroyed(destroyed);
    }
    if (KeyDown(scan::kF1)) co_await PC.TransferTo(MenuStart);
    if (FunctionKeyPressed(scan::kF8, kLatchF8)) g.soundOn ^= 1;
    if (FunctionKeyPressed(scan::kF7, kLatchF7)) g.paused ^= 1;
    if (g.paused & 1) SpeakerOff();
    co_await PC.Pace(machine::kFramePassCycles);
  }
}

}  // namespace nd
