/*
 * Runs the arena from the timer interrupt, changing the object table that the frame loop draws
 * from. Each unpaused tick turns and drives the ships, moves the objects in play, applies gravity,
 * then runs the slower counters, picked out by the low bits of the 8-bit tick count. Drawing of
 * the ships is left to the foreground: a move only sets `moved`, which CommitPosition clears once
 * it has copied the position.
 */
#include "arena/tick.hpp"

#include <bit>

#include "arena/angles.hpp"
#include "arena/field.hpp"
#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "combat/hyperspace.hpp"
#include "display/status.hpp"
#include "machine/clock.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr int kShips[] = {kLeftShip, kRightShip};

// The period must be a power of two, since period - 1 serves as a bit mask: 32 gives 31, true at
// ticks 0, 32, 64 and so on.
bool Every(uint8_t period) {
  return (g.tick & (period - 1)) == 0;
}

// Thrust keeps the integer word of a velocity within -7..7; the fraction word always moves.
void Thrust(int16_t& v, uint16_t& frac, Fixed32 push) {
  // Integer() rounds down, so the limits are not symmetric: a velocity can lie from -7.0 to just
  // under 8.0.
  Fixed32 sum = Load(v, frac) + push;
  frac = sum.Fraction();
  if (sum.Integer() >= -7 && sum.Integer() <= 7) v = sum.Integer();
}

void TurnAndDrive(int s) {
  ObjectTableData& o = g.ObjectTable;
  o.heading[s] = static_cast<uint8_t>(o.heading[s] + o.turnRate[s]);
  if (o.drive[s] & 1) {
    if (Every(32)) {
      o.energy[s] = static_cast<int8_t>(o.energy[s] - 1);
      // Without this return, a ship that also cloaks would be charged again below and go from 0 to
      // -1.
      if (o.energy[s] == 0) return;  // the last unit gives neither thrust nor cloak this tick
    }
    Thrust(o.vx[s], o.vxFrac[s], CosDiv8(o.heading[s]));
    Thrust(o.vy[s], o.vyFrac[s], SinDiv8(o.heading[s]));
  }
  if ((o.drive[s] & 2) && Every(32)) o.energy[s] = static_cast<int8_t>(o.energy[s] - 1);
}

void ShieldWarning() {
  const ObjectTableData& o = g.ObjectTable;
  // Cleared first and set again by either ship, so the warning lasts while at least one shield in
  // play is low.
  g.SoundFlags &= ~kSoundWarning;
  for (int side = 0; side < 2; ++side) {
    int s = kShips[side];
    if (o.state[s] <= 0) continue;  // a ship in hyperspace keeps its label as it is
    // The cast makes a shield below 0 read as 128 or more, so it does not count as low. A low one
    // has its label toggled at each call, which makes it blink.
    if (static_cast<uint8_t>(o.shield[s]) < 16) {
      g.SoundFlags |= kSoundWarning;
      ToggleShieldLabel(side);
    } else if (!(g.LabelFlags & (1 << side))) {
      // A label whose bit is clear when the shield is no longer low gets one more toggle, ending
      // the blinking.
      ToggleShieldLabel(side);
    }
  }
}

void Recharge(int s) {
  int8_t& e = g.ObjectTable.energy[s];
  // An empty ship stays empty. At the top, 127 + 1 becomes -128 in the signed byte and is refused
  // below, so energy stops at 127.
  if (e == 0) return;
  int8_t next = static_cast<int8_t>(e + 1);
  if (next >= 0) e = next;
}

void CountTorpedoLives() {
  ObjectTableData& o = g.ObjectTable;
  // The torpedo slots in play: all but the two ships'.
  for (unsigned slots = SlotsInPlay() & 0xFEFEu; slots != 0; slots &= slots - 1) {
    int s = std::countr_zero(slots);
    if (o.life(s) != 0) o.life(s) = static_cast<int8_t>(o.life(s) - 1);
  }
}

void CountPhaserTimer(int s) {
  int8_t& t = g.ObjectTable.phaserTimer[s];
  // 20 is held until the frame loop has erased the beam.
  if (t >= 0 && t != 20) t = static_cast<int8_t>(t - 1);
}

void ArenaSteps() {
  ObjectTableData& o = g.ObjectTable;
  for (int s : kShips) {
    if (o.state[s] != 0) TurnAndDrive(s);
  }
  // Ships have turned and thrust by now, so this move already uses their new velocity; gravity
  // comes after the move and shows in the next tick's.
  for (unsigned slots = SlotsInPlay(); slots != 0; slots &= slots - 1) {
    int s = std::countr_zero(slots);
    MoveObject(s);
    if (g.Options & kOptionGravity) Gravity(s);
  }
  if (Every(32)) ShieldWarning();
  if (g.tick == 0) {
    for (int s : kShips) Recharge(s);
  }
  if (Every(16)) CountTorpedoLives();
  for (int s : kShips) CountPhaserTimer(s);
  SoundTick();
  HyperspaceCloudStep(0);
  HyperspaceCloudStep(1);
}

void MoveAxis(int16_t& p, uint16_t& frac, int16_t v, uint16_t vFrac, int16_t drawn, int size,
              uint8_t& moved) {
  Fixed32 sum = Load(p, frac) + Load(v, vFrac);
  // Wrapping shifts by whole pixels, so the fraction is kept as it is. Column 631.5 at velocity
  // 1.0 gives 632.5; 632 is past the band and becomes 8, leaving 8.5.
  frac = sum.Fraction();
  p = WrapIntoBand(sum.Integer(), size);
  if (p != drawn) moved |= 1;
}

}  // namespace

void MoveObject(int s) {
  ObjectTableData& o = g.ObjectTable;
  MoveAxis(o.x[s], o.xFrac[s], o.vx[s], o.vxFrac[s], o.drawnX[s], 640, o.moved[s]);
  MoveAxis(o.y[s], o.yFrac[s], o.vy[s], o.vyFrac[s], o.drawnY[s], 200, o.moved[s]);
}

void GameTimerIsr() {
  g.tick = static_cast<uint8_t>(g.tick + 1);
  AdvanceTimeOfDay();
  // The pause stops only the arena: the tick count, the clock and the planet's picture go on.
  if (!(g.paused & 1)) ArenaSteps();
  if (Every(16)) AnimatePlanet();
  // End of interrupt to the controller. It can come last because this handler always returns,
  // unlike the menu's.
  pc::PC.Out(0x20, 0x20);
}

// Leaves interrupts on whatever they were before, so GameStart calls it only after the new game is
// set up.
void InstallGameTimer() {
  pc::PC.DisableInterrupts();
  pc::PC.SetVector(pc::kTimerVector, GameTimerIsr);
  pc::PC.EnableInterrupts();
}

}  // namespace nd
