/*
 * Traces a phaser beam from a ship pixel by pixel and removes it by tracing it again. FireBeam
 * saves the heading, the start and the length reached in the ship's slot; EraseBeam feeds them
 * back with hit testing off, so the same XORed pixels flip back. Both work through the trace and
 * pen fields of g, so one trace must finish before another starts.
 */
#include "combat/phasers.hpp"

#include <cstdlib>

#include "arena/angles.hpp"
#include "arena/field.hpp"
#include "arena/planet.hpp"
#include "combat/torpedoes.hpp"
#include "display/screen.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr uint8_t kBeamSteps = 96;
constexpr uint8_t kHiddenSteps = 8;
constexpr int kObjectBox = 8;
constexpr int kPlanetBox = 16;
constexpr int8_t kPhaserDamage = 2;

bool Within(int d, int box) {
  return static_cast<uint16_t>(std::abs(d)) < box;
}

// Moves the pen one pixel when the accumulator carries; the pen wraps around the whole screen.
bool Advance(uint16_t& acc, uint16_t step, uint16_t& pen, int dir, int size) {
  // A step of 0xC000 carries on three of every four calls.
  uint32_t sum = uint32_t{acc} + step;
  acc = static_cast<uint16_t>(sum);
  if (sum <= 0xFFFF) return false;
  pen = static_cast<uint16_t>(WrapScreen(pen + dir, size));
  return true;
}

// Doubles both steps until the larger fills 16 bits, so the major axis carries on (almost)
// every iteration.
void Normalise(uint16_t& sx, uint16_t& sy) {
  // Shifting both keeps their ratio: 0x3000 and 0x1000 become 0xC000 and 0x4000. One of them must
  // be nonzero, or the loop never ends.
  for (;;) {
    sx = static_cast<uint16_t>(sx << 1);
    if (sx & 0x8000) {
      sy = static_cast<uint16_t>(sy << 1);
      return;
    }
    sy = static_cast<uint16_t>(sy << 1);
    if (sy & 0x8000) return;
  }
}

}  // namespace

void FireBeam(int side) {
  ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  g.traceFiring = 1;
  g.traceLimit = kBeamSteps;
  Angle heading;
  int16_t x, y;
  {
    pc::InterruptsOff guard;  // heading and position of the same moment
    heading = o.heading[s];
    x = o.x[s];
    y = o.y[s];
  }
  g.traceHeading = o.beamHeading[s] = heading;
  g.penX = static_cast<uint16_t>(o.beamX[s] = x);
  g.penY = static_cast<uint16_t>(o.beamY[s] = y);
  StartSweep();
  TraceBeam();
  o.beamLength[s] = g.traceStep;
}

void EraseBeam(int side) {
  const ObjectTableData& o = g.ObjectTable;
  int s = 8 * side;
  g.traceFiring = 0;
  g.traceLimit = o.beamLength[s];
  g.traceHeading = o.beamHeading[s];
  g.penX = static_cast<uint16_t>(o.beamX[s]);
  g.penY = static_cast<uint16_t>(o.beamY[s]);
  TraceBeam();
}

void TraceBeam() {
  g.traceStep = 0;
  g.accX = g.accY = 0;
  int16_t c = Cos(g.traceHeading);
  int16_t s = Sin(g.traceHeading);
  int dirX = c < 0 ? -1 : 1;
  int dirY = s < 0 ? -1 : 1;
  g.stepX = static_cast<uint16_t>(std::abs(c));
  g.stepY = static_cast<uint16_t>(std::abs(s));
  Normalise(g.stepX, g.stepY);
  for (;;) {
    bool movedX = Advance(g.accX, g.stepX, g.penX, dirX, 640);
    bool movedY = Advance(g.accY, g.stepY, g.penY, dirY, 200);
    // Only iterations that move the pen count as steps; a diagonal move counts once.
    if (!movedX && !movedY) continue;
    g.traceStep = static_cast<uint8_t>(g.traceStep + 1);
    if (g.traceStep <= kHiddenSteps) continue;
    PlotPen();
    // The pixel is plotted before the test, so a hit at step 24 leaves traceStep at 24 and the
    // erase covers that pixel too. The first test comes at step 16.
    if (g.traceFiring && g.traceStep % 8 == 0 && BeamHitTest()) return;
    if (g.traceStep >= g.traceLimit) return;
  }
}

bool BeamHitTest() {
  ObjectTableData& o = g.ObjectTable;
  int px = g.penX;
  int py = g.penY;
  // The first match from slot 0 up takes the whole hit; the firing ship is not exempt.
  for (int s = 0; s < kSlots; ++s) {
    if (o.state[s] <= 0) continue;
    if (!Within(py - o.y[s], kObjectBox) || !Within(px - o.x[s], kObjectBox)) continue;
    if (s == kLeftShip || s == kRightShip) {
      o.shield[s] = static_cast<int8_t>(o.shield[s] - kPhaserDamage);
    } else {
      RetireTorpedo(s);
    }
    return true;
  }
  // The planet stops the beam but takes no damage.
  return (g.Options & kOptionPlanet) && Within(py - kPlanetY, kPlanetBox) &&
         Within(px - kPlanetX, kPlanetBox);
}

}  // namespace nd
