#pragma once
// All of the game's changing state, in one place: a test resets it with ResetGameState() and a
// snapshot is a plain copy. Names follow the game's own: tables in CamelCase, fields and single
// variables in lowerCamel.
#include <cstdint>

namespace nd {

// An interrupt handler as the vector table holds it.
using InterruptVector = void (*)();

inline constexpr int kSlots = 16;
inline constexpr int kLeftShip = 0;
inline constexpr int kRightShip = 8;
inline constexpr int kParticles = 90;

// Sixteen slots: 0 left ship, 1-7 its torpedoes, 8 right ship, 9-15 its torpedoes. One array per
// field, in the order of the start-of-game template; narrow fields wrap at their own width.
struct ObjectTableData {
  uint16_t drawn[kSlots];  // bit 0: the image is on the screen
  uint16_t xFrac[kSlots];
  uint16_t yFrac[kSlots];
  int16_t x[kSlots];
  int16_t y[kSlots];
  int16_t drawnX[kSlots];
  int16_t drawnY[kSlots];
  int16_t vx[kSlots];
  int16_t vy[kSlots];
  uint16_t vxFrac[kSlots];
  uint16_t vyFrac[kSlots];
  uint8_t moved[kSlots];
  int8_t state[kSlots];  // 0 free or absent, positive active, negative fizzling
  uint8_t heading[kSlots];
  uint8_t drawnHeading[kSlots];
  int8_t turnRate[kSlots];
  uint8_t drive[kSlots];     // bit 0 impulse, bit 1 cloak
  uint8_t keyLatch[kSlots];  // bit 0 photon key, bit 1 hyperspace key
  int8_t shield[kSlots];
  int8_t energy[kSlots];  // a torpedo slot keeps its life here
  uint8_t fizzle[kSlots];
  int8_t phaserTimer[kSlots];
  uint8_t beamLength[kSlots];
  int16_t beamX[kSlots];
  int16_t beamY[kSlots];
  uint8_t beamHeading[kSlots];

  int8_t& life(int slot) { return energy[slot]; }
};

// Moving pixels shared by the hyperspace clouds, the ship explosion and the title logo.
struct ParticlePoolData {
  int16_t x[kParticles];
  int16_t y[kParticles];
  uint16_t xFrac[kParticles];
  uint16_t yFrac[kParticles];
  int16_t vx[kParticles];
  int16_t vy[kParticles];
};

struct RandomStateData {
  uint8_t r1, r2, r3, r4, r5;  // r1 newest
};

struct GameState {
  ObjectTableData ObjectTable;
  ParticlePoolData ParticlePool;
  RandomStateData RandomState;
  uint16_t RowTable[200];
  uint8_t KeyState[128];

  uint8_t tick;
  uint8_t paused;
  uint8_t Options;     // bit 0 planet, bit 1 gravity
  uint8_t RobotFlags;  // bit 0 left robot, bit 1 right robot
  uint8_t soundOn;
  uint8_t SoundFlags;
  uint8_t soundCounter;
  uint8_t LabelFlags;
  uint8_t FunctionKeyLatch;
  uint8_t planetFrame;
  uint8_t hyperCountLeft;
  uint8_t hyperCountRight;
  uint16_t scoreLeft;
  uint16_t scoreRight;

  // The phaser's trace, one beam at a time, foreground only.
  uint16_t penX, penY;
  uint8_t traceStep, traceLimit, traceHeading, traceFiring;
  uint16_t stepX, stepY, accX, accY;

  // Scratch of the collision tests.
  uint16_t hitRange, slotLimit;

  // What start-up found and shut-down gives back.
  uint8_t savedVideoMode;
  InterruptVector savedTimerVector;
  InterruptVector savedKeyboardVector;
};

extern GameState g;

// The state as loaded: everything 0, every key released.
void ResetGameState();

}  // namespace nd
