#include "pilots/controls.hpp"

#include "combat/hyperspace.hpp"
#include "combat/phasers.hpp"
#include "combat/torpedoes.hpp"
#include "machine/keyboard.hpp"
#include "pc/pc.hpp"
#include "pilots/robots.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

using pc::InterruptsOff;

int8_t Plus(int8_t v, int d) {
  return static_cast<int8_t>(v + d);
}

// Moves one unit from one store to the other, only while both results stay non-negative.
void Transfer(int8_t& from, int8_t& to) {
  if ((g.tick & 3) != 0) return;
  InterruptsOff guard;  // a drain or recharge by the tick must not be overwritten
  if (Plus(from, -1) >= 0 && Plus(to, 1) >= 0) {
    from = Plus(from, -1);
    to = Plus(to, 1);
  }
}

void FirePhasers(int side, int s) {
  ObjectTableData& o = g.ObjectTable;
  if (o.phaserTimer[s] >= 0) return;
  {
    InterruptsOff guard;
    if (Plus(o.energy[s], -1) < 0) return;
    o.energy[s] = Plus(o.energy[s], -1);
  }
  o.phaserTimer[s] = 24;
  FireBeam(side);
}

void FirePhotons(int side, int s) {
  ObjectTableData& o = g.ObjectTable;
  if ((o.keyLatch[s] & 1) || o.energy[s] < 0) return;
  o.keyLatch[s] |= 1;
  for (int t = s + 1; t < s + 8; ++t) {
    if (o.state[t] == 0) {
      LaunchTorpedo(side, t);
      return;
    }
  }
}

void Drive(int side, int s, uint8_t bit) {
  ObjectTableData& o = g.ObjectTable;
  if (o.energy[s] < 0) {
    Release(side, bit == 1 ? Control::ImpulseEngines : Control::Cloak);
  } else {
    o.drive[s] |= bit;
  }
}

void Jump(int side, int s) {
  ObjectTableData& o = g.ObjectTable;
  if (o.keyLatch[s] & 2) return;
  o.keyLatch[s] |= 2;
  {
    InterruptsOff guard;
    if (Plus(o.energy[s], -8) < 0) return;
    o.energy[s] = Plus(o.energy[s], -8);
  }
  HyperspaceJump(side);
}

void Rotate(int s, int8_t rate) {
  g.ObjectTable.turnRate[s] = rate;
  g.ObjectTable.moved[s] |= 1;
}

void Act(int side, Control c) {
  if (KeyDown(KeyBindings[side][static_cast<int>(c)])) {
    Press(side, c);
  } else {
    Release(side, c);
  }
}

}  // namespace

void Press(int side, Control c) {
  ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  switch (c) {
    case Control::RotateCw:
      return Rotate(s, 2);
    case Control::RotateCcw:
      return Rotate(s, -2);
    case Control::ShieldEnergy:
      return Transfer(o.energy[s], o.shield[s]);
    case Control::WeaponEnergy:
      return Transfer(o.shield[s], o.energy[s]);
    case Control::FirePhasers:
      return FirePhasers(side, s);
    case Control::FirePhotons:
      return FirePhotons(side, s);
    case Control::ImpulseEngines:
      return Drive(side, s, 1);
    case Control::Cloak:
      return Drive(side, s, 2);
    case Control::HyperSpace:
      return Jump(side, s);
  }
}

void Release(int side, Control c) {
  ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  switch (c) {
    case Control::FirePhotons:
      o.keyLatch[s] &= static_cast<uint8_t>(~1);
      break;
    case Control::ImpulseEngines:
      o.drive[s] &= static_cast<uint8_t>(~1);
      break;
    case Control::Cloak:
      o.drive[s] &= static_cast<uint8_t>(~2);
      break;
    case Control::HyperSpace:
      o.keyLatch[s] &= static_cast<uint8_t>(~2);
      break;
    default:
      break;
  }
}

void Pilot(int side) {
  if (g.RobotFlags & (1 << side)) {
    RunRobot(side);
    return;
  }
  // Controls are visited from HyperSpace down to RotateCw, so with both rotation keys held the
  // ship turns clockwise. The tick must see either the old turn rate or the new one, never the
  // 0 between them, so clearing it and the two rotations happen together.
  for (int c = kControls - 1; c >= 2; --c) Act(side, static_cast<Control>(c));
  InterruptsOff guard;
  g.ObjectTable.turnRate[8 * side] = 0;
  Act(side, Control::RotateCcw);
  Act(side, Control::RotateCw);
}

}  // namespace nd
