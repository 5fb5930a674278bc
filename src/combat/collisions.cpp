#include "combat/collisions.hpp"

#include "arena/field.hpp"
#include "arena/fixed.hpp"
#include "arena/planet.hpp"
#include "combat/torpedoes.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr uint16_t kShipRange = 16;
constexpr uint16_t kTorpedoShipRange = 8;
constexpr uint16_t kTorpedoRange = 6;
constexpr int8_t kTorpedoDamage = 4;

// Plain 16-bit differences, compared unsigned: contacts are never found across an edge.
uint16_t Distance(int16_t a, int16_t b) {
  auto d = static_cast<int16_t>(a - b);
  return static_cast<uint16_t>(d < 0 ? -d : d);
}

void Swap(int16_t& vl, uint16_t& fl, int16_t& vr, uint16_t& fr) {
  Fixed32 left = Load(vl, fl);
  Fixed32 right = Load(vr, fr);
  Store({right.raw >> 1}, vl, fl);  // halving rounds towards minus infinity
  Store({left.raw >> 1}, vr, fr);
}

// Equal positions count as the right ship being further on: the left one gives way.
void PushApart(int16_t& left, int16_t& right, int size) {
  int dir = right < left ? 1 : -1;
  left = WrapScreen(left + 2 * dir, size);
  right = WrapScreen(right - 2 * dir, size);
}

void Bounce() {
  ObjectTableData& o = g.ObjectTable;
  pc::InterruptsOff guard;  // the tick must never see one ship updated and not the other
  Swap(o.vx[kLeftShip], o.vxFrac[kLeftShip], o.vx[kRightShip], o.vxFrac[kRightShip]);
  Swap(o.vy[kLeftShip], o.vyFrac[kLeftShip], o.vy[kRightShip], o.vyFrac[kRightShip]);
  PushApart(o.x[kLeftShip], o.x[kRightShip], 640);
  PushApart(o.y[kLeftShip], o.y[kRightShip], 200);
  o.moved[kLeftShip] |= 1;
  o.moved[kRightShip] |= 1;
}

}  // namespace

bool Near(int a, int b) {
  const ObjectTableData& o = g.ObjectTable;
  return o.state[a] > 0 && o.state[b] > 0 && Distance(o.y[a], o.y[b]) < g.hitRange &&
         Distance(o.x[a], o.x[b]) < g.hitRange;
}

void HitScan(int target, int first, int limit) {
  ObjectTableData& o = g.ObjectTable;
  g.slotLimit = static_cast<uint16_t>(limit);
  for (int s = first; s < g.slotLimit; ++s) {
    if (!Near(target, s)) continue;
    RetireTorpedo(s);
    if (target == kLeftShip || target == kRightShip) {
      o.shield[target] = static_cast<int8_t>(o.shield[target] - kTorpedoDamage);
      continue;
    }
    RetireTorpedo(target);
    return;
  }
}

void Collisions() {
  g.hitRange = kShipRange;
  if (Near(kLeftShip, kRightShip)) Bounce();
  g.hitRange = kTorpedoShipRange;
  HitScan(kLeftShip, 9, 16);
  HitScan(kLeftShip, 1, 8);  // a ship's own torpedoes hit it too
  HitScan(kRightShip, 1, 8);
  HitScan(kRightShip, 9, 16);
  g.hitRange = kTorpedoRange;
  for (int t = 1; t < 8; ++t) HitScan(t, 9, 16);
  if (g.Options & kOptionPlanet) PlanetContact();
}

}  // namespace nd
