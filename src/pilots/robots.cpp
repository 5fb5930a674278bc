#include "pilots/robots.hpp"

#include <cstdlib>

#include "arena/angles.hpp"
#include "arena/random.hpp"
#include "pilots/controls.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr int kReach = 96;

bool Near(int d) {
  return std::abs(d) < kReach;
}

// Shield and energy compared as unsigned bytes: a negative energy looks large, so the robot
// asks for a transfer into the shield, which the action refuses.
void Balance(int side) {
  const ObjectTableData& o = g.ObjectTable;
  auto shield = static_cast<uint8_t>(o.shield[8 * side]);
  auto energy = static_cast<uint8_t>(o.energy[8 * side]);
  if (shield < energy) {
    Press(side, Control::ShieldEnergy);
  } else if (shield > energy) {
    Press(side, Control::WeaponEnergy);
  }
}

void Face(int s, int dx, int dy) {
  ObjectTableData& o = g.ObjectTable;
  Angle aim = AngleFromDelta(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  o.turnRate[s] = 0;
  if (aim != o.heading[s]) {
    o.heading[s] = aim;
    o.moved[s] |= 1;
  }
}

void Choose(int side, Control c, bool press) {
  press ? Press(side, c) : Release(side, c);
}

void MaybeThrust(int side) {
  Choose(side, Control::ImpulseEngines, (Random() & 0xFF) < 16);
}
void MaybeJump(int side) {
  Choose(side, Control::HyperSpace, (Random() & 0x3FF) == 0);
}

// The first object of the right side within reach of the left ship, or -1.
int FirstThreat() {
  const ObjectTableData& o = g.ObjectTable;
  for (int s = kRightShip; s < kSlots; ++s) {
    if (o.state[s] > 0 && Near(o.y[kLeftShip] - o.y[s]) && Near(o.x[kLeftShip] - o.x[s])) {
      return s;
    }
  }
  return -1;
}

}  // namespace

void LeftRobot() {
  const ObjectTableData& o = g.ObjectTable;
  Balance(0);
  if (o.energy[kLeftShip] == 0) {
    Release(0, Control::ImpulseEngines);
    Release(0, Control::FirePhasers);
    return;
  }
  int threat = FirstThreat();
  if (threat >= 0) {
    Face(kLeftShip, o.x[threat] - o.x[kLeftShip], o.y[threat] - o.y[kLeftShip]);
    Press(0, Control::FirePhasers);
  }
  MaybeThrust(0);
  MaybeJump(0);
}

void RightRobot() {
  const ObjectTableData& o = g.ObjectTable;
  // While the left ship is in hyperspace its position already holds where it will appear.
  int dx = o.x[kLeftShip] - o.x[kRightShip];
  int dy = o.y[kLeftShip] - o.y[kRightShip];
  bool close = Near(dx) && Near(dy);
  Face(kRightShip, dx, dy);
  Balance(1);
  if (o.energy[kRightShip] == 0) {
    Release(1, Control::ImpulseEngines);
    Release(1, Control::FirePhotons);
    return;
  }
  MaybeThrust(1);
  if ((Random() & 0xFF) >= 8) {
    Release(1, Control::FirePhotons);
    Release(1, Control::FirePhasers);
  } else if (close) {
    Release(1, Control::FirePhotons);
    Press(1, Control::FirePhasers);
  } else {
    Release(1, Control::FirePhasers);
    Press(1, Control::FirePhotons);
  }
  MaybeJump(1);
}

}  // namespace nd
