#include "combat/collisions.hpp"

#include <bit>

#include "arena/field.hpp"
#include "arena/fixed.hpp"
#include "arena/object_table.hpp"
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

// HitScan over those of slots first..limit - 1 that are among `candidates`.
void ScanSlots(int target, int first, int limit, unsigned candidates) {
  ObjectTableData& o = g.ObjectTable;
  g.slotLimit = static_cast<uint16_t>(limit);
  // Nothing touches a target out of play, and no hit in the scan takes it out of play
  // before the scan ends.
  if (o.state[target] <= 0) return;
  unsigned slots = candidates & ((1u << limit) - 1) & ~((1u << first) - 1);
  for (; slots != 0; slots &= slots - 1) {
    int s = std::countr_zero(slots);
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

}  // namespace

bool Near(int a, int b) {
  const ObjectTableData& o = g.ObjectTable;
  return o.state[a] > 0 && o.state[b] > 0 && Distance(o.y[a], o.y[b]) < g.hitRange &&
         Distance(o.x[a], o.x[b]) < g.hitRange;
}

void HitScan(int target, int first, int limit) {
  ScanSlots(target, first, limit, SlotsInPlay());
}

void Collisions() {
  g.hitRange = kShipRange;
  if (Near(kLeftShip, kRightShip)) Bounce();
  // A hit only ever takes slots out of play, so the scans and the planet's contacts need
  // visit no others than those in play now; each looks at the state again.
  unsigned inPlay = SlotsInPlay();
  g.hitRange = kTorpedoShipRange;
  ScanSlots(kLeftShip, 9, 16, inPlay);
  ScanSlots(kLeftShip, 1, 8, inPlay);  // a ship's own torpedoes hit it too
  ScanSlots(kRightShip, 1, 8, inPlay);
  ScanSlots(kRightShip, 9, 16, inPlay);
  g.hitRange = kTorpedoRange;
  // Only the left torpedoes in play can meet a right one; every scan ends at 16, as the one
  // before them did.
  for (unsigned left = inPlay & 0xFEu; left != 0; left &= left - 1) {
    ScanSlots(std::countr_zero(left), 9, 16, inPlay);
  }
  if (g.Options & kOptionPlanet) PlanetContact(inPlay);
}

}  // namespace nd
