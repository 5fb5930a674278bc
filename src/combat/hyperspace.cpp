/*
 * Sends a ship to a random place as a cloud of 32 particles. HyperspaceJump takes the ship out of
 * play, lends its velocity fields to the cloud as drift and starts the side's counter;
 * HyperspaceCloudStep then advances the cloud once per tick until the ship returns, which zeroes
 * the counter. A zero counter means that no cloud is running. Pixels are XORed, so each plot needs
 * exactly one matching erase at the same position.
 */
#include "combat/hyperspace.hpp"

#include "arena/field.hpp"
#include "arena/fixed.hpp"
#include "arena/random.hpp"
#include "display/screen.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr int kCloudParticles = 32;
constexpr int kCloudSteps = 64;

uint8_t& CloudCounter(int side) {
  return side == 0 ? g.hyperCountLeft : g.hyperCountRight;
}

// A displacement of d pixels, covered in 64 ticks: d / 64 pixel per tick.
void SetDrift(int16_t& v, uint16_t& frac, int16_t d) {
  // For d = 100 this gives 1 and 0x9000, or 1.5625; for d = -100 the shift rounds down to -2 and
  // the fraction 0x7000 brings the sum back to -1.5625.
  v = static_cast<int16_t>(d >> 6);
  frac = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(d)) << 10);
}

void MoveParticleAxis(int16_t& p, uint16_t& frac, int16_t v, int scale, Fixed32 drift, int size) {
  Fixed32 sum = Load(p, frac) + ScaledWord(v, scale) + drift;
  frac = sum.Fraction();
  p = WrapScreen(sum.Integer(), size);
}

void MoveCloud(int slot, int first) {
  ParticlePoolData& pp = g.ParticlePool;
  const ObjectTableData& o = g.ObjectTable;
  Fixed32 driftX = Load(o.vx[slot], o.vxFrac[slot]);
  Fixed32 driftY = Load(o.vy[slot], o.vyFrac[slot]);
  for (int i = first; i < first + kCloudParticles; ++i) {
    // The erase needs the old position, so it comes before the move overwrites it.
    XorPixel(static_cast<uint16_t>(pp.x[i]), static_cast<uint16_t>(pp.y[i]));
    MoveParticleAxis(pp.x[i], pp.xFrac[i], pp.vx[i], 1, driftX, 640);
    MoveParticleAxis(pp.y[i], pp.yFrac[i], pp.vy[i], 2, driftY, 200);
    XorPixel(static_cast<uint16_t>(pp.x[i]), static_cast<uint16_t>(pp.y[i]));
  }
}

void Rematerialise(int side, int slot, int first) {
  ObjectTableData& o = g.ObjectTable;
  PlotParticles(first, kCloudParticles);
  CloudCounter(side) = 0;
  o.moved[slot] |= 1;
  o.state[slot] = static_cast<int8_t>(o.state[slot] | 1);
  // The ship lands where the side's first particle ended, which replaces the target picked at the
  // jump; drawn and actual position agree again.
  o.x[slot] = o.drawnX[slot] = g.ParticlePool.x[first];
  o.y[slot] = o.drawnY[slot] = g.ParticlePool.y[first];
  o.vx[slot] = o.vy[slot] = 0;
  o.vxFrac[slot] = o.vyFrac[slot] = o.xFrac[slot] = o.yFrac[slot] = 0;
  g.SoundFlags &= static_cast<uint8_t>(~kSoundHyperspace);
}

}  // namespace

void InitParticles(int slot, int first, int count) {
  ParticlePoolData& pp = g.ParticlePool;
  const ObjectTableData& o = g.ObjectTable;
  for (int i = first; i < first + count; ++i) {
    pp.xFrac[i] = 0;
    pp.yFrac[i] = 0;
    // The drawn position is where the ship was last shown; during a jump x and y already hold the
    // target.
    pp.x[i] = o.drawnX[slot];
    pp.y[i] = o.drawnY[slot];
    pp.vx[i] = static_cast<int16_t>(Random());
    pp.vy[i] = static_cast<int16_t>(Random());
  }
}

void PlotParticles(int first, int count) {
  const ParticlePoolData& pp = g.ParticlePool;
  for (int i = first; i < first + count; ++i) {
    XorPixel(static_cast<uint16_t>(pp.x[i]), static_cast<uint16_t>(pp.y[i]));
  }
}

void HyperspaceJump(int side) {
  ObjectTableData& o = g.ObjectTable;
  int slot = 8 * side;
  int first = kCloudParticles * side;
  {
    pc::InterruptsOff guard;
    o.state[slot] = 0;
    o.moved[slot] = 0;
  }
  o.x[slot] = RandomX();
  SetDrift(o.vx[slot], o.vxFrac[slot], static_cast<int16_t>(o.x[slot] - o.drawnX[slot]));
  o.y[slot] = RandomY();
  SetDrift(o.vy[slot], o.vyFrac[slot], static_cast<int16_t>(o.y[slot] - o.drawnY[slot]));
  InitParticles(slot, first, kCloudParticles);
  PlotParticles(first, kCloudParticles);
  uint8_t& counter = CloudCounter(side);
  counter = static_cast<uint8_t>(counter + 1);  // the tick animates the cloud from now on
  RaiseSound(kSoundHyperspace);
}

void HyperspaceCloudStep(int side) {
  uint8_t& counter = CloudCounter(side);
  if (counter == 0) return;
  int slot = 8 * side;
  int first = kCloudParticles * side;
  // n runs from 1 to 64: steps 1 to 31 spread the cloud, 32 to 63 draw it in, and 64 only lands
  // the ship.
  uint8_t n = counter;
  counter = static_cast<uint8_t>(counter + 1);
  if (n == kCloudSteps) {
    Rematerialise(side, slot, first);
    return;
  }
  if (n == kCloudSteps / 2) {  // half way: the cloud falls back together
    ParticlePoolData& pp = g.ParticlePool;
    for (int i = first; i < first + kCloudParticles; ++i) {
      pp.vx[i] = static_cast<int16_t>(-pp.vx[i]);
      pp.vy[i] = static_cast<int16_t>(-pp.vy[i]);
    }
  }
  MoveCloud(slot, first);
}

void StopHyperspaceClouds() {
  pc::InterruptsOff guard;  // no cloud step may fall between the erase and the stop
  for (int side = 0; side < 2; ++side) {
    uint8_t& counter = CloudCounter(side);
    // Plotting a cloud that is not running would draw it instead of erasing it.
    if (counter == 0) continue;
    PlotParticles(kCloudParticles * side, kCloudParticles);
    counter = 0;
  }
}

}  // namespace nd
