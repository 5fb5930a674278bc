#include "combat/torpedoes.hpp"

#include <bit>

#include "arena/angles.hpp"
#include "arena/field.hpp"
#include "arena/object_table.hpp"
#include "display/sprites.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr int8_t kLife = 40;

// The torpedo starts floor(v / 2048) pixels ahead of the ship: 15 forward, 16 backward.
int LaunchDistance(int16_t v) {
  return v >> 11;
}

void SetUpTorpedo(int s, int t) {
  ObjectTableData& o = g.ObjectTable;
  Angle h = o.heading[s];
  o.state[t] = static_cast<int8_t>(o.state[t] + 1);
  o.x[t] = o.drawnX[t] = WrapColumn(o.x[s] + LaunchDistance(Cos(h)));
  o.y[t] = o.drawnY[t] = WrapRow(o.y[s] + LaunchDistance(Sin(h)));
  o.heading[t] = o.drawnHeading[t] = h;
  Store(Load(o.vx[s], o.vxFrac[s]) + CosTimes4(h), o.vx[t], o.vxFrac[t]);
  Store(Load(o.vy[s], o.vyFrac[s]) + SinTimes4(h), o.vy[t], o.vyFrac[t]);
  o.life(t) = kLife;
}

}  // namespace

void LaunchTorpedo(int side, int t) {
  ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  {
    pc::InterruptsOff guard;  // the tick must never move a half-made torpedo
    SetUpTorpedo(s, t);
  }
  o.energy[s] = static_cast<int8_t>(o.energy[s] - 1);
  ToggleTorpedo(t);
  RaiseSound(kSoundTorpedo);
}

void RetireTorpedo(int t) {
  ToggleTorpedo(t);
  pc::InterruptsOff guard;  // the tick's move could set `moved` again between the two
  g.ObjectTable.moved[t] = 0;
  g.ObjectTable.state[t] = -1;
}

void RedrawTorpedoes(int side) {
  ObjectTableData& o = g.ObjectTable;
  // The side's torpedo slots, 8 * side + 1 to 8 * side + 7, that are in play.
  for (unsigned slots = SideSlotsInPlay(side) & (0xFEu << 8 * side); slots != 0;
       slots &= slots - 1) {
    int t = std::countr_zero(slots);
    if (!o.moved[t]) continue;
    ToggleTorpedo(t);
    if (o.life(t) == 0) {
      pc::InterruptsOff guard;
      o.moved[t] = 0;
      o.state[t] = -1;
      continue;
    }
    CommitPosition(t);
    ToggleTorpedo(t);
  }
}

void FizzleStep() {
  ObjectTableData& o = g.ObjectTable;
  for (unsigned slots = SlotsFizzling(); slots != 0; slots &= slots - 1) {
    int t = std::countr_zero(slots);
    o.fizzle[t] = static_cast<uint8_t>(o.fizzle[t] + 2);
    if (o.fizzle[t] == 128) {
      o.fizzle[t] = 0;
      o.state[t] = 0;
      LowerSound(kSoundFizzle);
      ToggleFizzle(t);  // frame 0 a second time: the screen is as it was
      continue;
    }
    RaiseSound(kSoundFizzle);
    if (o.fizzle[t] % 8 == 0) ToggleFizzle(t);
  }
}

}  // namespace nd
