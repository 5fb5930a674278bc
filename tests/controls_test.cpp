// The players' controls: bindings, latches and the energy bounds of every action.
#include "pilots/controls.hpp"

#include <gtest/gtest.h>

#include "arena/object_table.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

// Sets up ship and key state by hand, calls LeftPilot or RightPilot directly, and reads the
// effects back from the object table. Each test starts from a fresh copy of the object template,
// with the left ship in slot 0 and the right one in slot 8. No clock runs here: one pilot call is
// one pass, so a press counts as new only if a call in between has seen the key up.
class ControlsTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
  }
  // Bit 7 clear means the key is down; the other seven bits of the entry are left alone.
  void Hold(int side, Control c) { g.KeyState[KeyBindings[side][static_cast<int>(c)]] &= 0x7F; }
  void Let(int side, Control c) { g.KeyState[KeyBindings[side][static_cast<int>(c)]] |= 0x80; }
  // Slots 1 to 7 belong to side 0 and 9 to 15 to side 1; a state of 0 or below is not counted.
  int ActiveTorpedoes(int side) {
    int n = 0;
    for (int t = 8 * side + 1; t < 8 * side + 8; ++t) n += o.state[t] > 0;
    return n;
  }
};

// Clockwise wins while both are held, so releasing it flips the rate from 2 to -2 in one pass.
TEST_F(ControlsTest, BothRotationKeysTurnClockwise) {
  Hold(1, Control::RotateCw);
  Hold(1, Control::RotateCcw);
  RightPilot();
  EXPECT_EQ(o.turnRate[8], 2);
  EXPECT_EQ(o.moved[8], 1);
  Let(1, Control::RotateCw);
  RightPilot();
  EXPECT_EQ(o.turnRate[8], -2);
  Let(1, Control::RotateCcw);
  RightPilot();
  EXPECT_EQ(o.turnRate[8], 0);
}

TEST_F(ControlsTest, TransfersMoveOneUnitOnlyOnEveryFourthTickWithinBounds) {
  struct Case {
    bool toShield, toEnergy;
    uint8_t tick;
    int8_t shield, energy;
    int8_t expectShield, expectEnergy;
  };
  const Case cases[] = {
      {true, true, 8, 20, 50, 20, 50},     // both possible: they cancel
      {true, true, 8, 0, 50, 1, 49},       // only the shield transfer can happen
      {true, true, 8, 10, 127, 11, 126},   // energy full: only into the shield
      {true, false, 9, 10, 50, 10, 50},    // not a fourth tick
      {false, true, 4, 20, -1, 19, 0},     // energy -1 may be raised to 0
      {false, true, 4, 20, -2, 20, -2},    // -2 + 1 is still negative
      {true, false, 4, 127, 10, 127, 10},  // the shield cannot pass 127
      {true, false, 4, -1, 5, 0, 4},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh start: a weapon energy key still down from the row before would turn
    // the expected 127/10 into 126/11.
    SetUp();
    g.tick = c.tick;
    o.shield[0] = c.shield;
    o.energy[0] = c.energy;
    if (c.toShield) Hold(0, Control::ShieldEnergy);
    if (c.toEnergy) Hold(0, Control::WeaponEnergy);
    LeftPilot();
    EXPECT_EQ(o.shield[0], c.expectShield) << int{c.shield} << "/" << int{c.energy};
    EXPECT_EQ(o.energy[0], c.expectEnergy) << int{c.shield} << "/" << int{c.energy};
  }
}

TEST_F(ControlsTest, PhotonKeyLaunchesOncePerPress) {
  Hold(0, Control::FirePhotons);
  for (int i = 0; i < 5; ++i) LeftPilot();
  EXPECT_EQ(ActiveTorpedoes(0), 1);
  EXPECT_EQ(o.energy[0], 126);
  Let(0, Control::FirePhotons);
  LeftPilot();
  Hold(0, Control::FirePhotons);
  LeftPilot();
  EXPECT_EQ(ActiveTorpedoes(0), 2);
  EXPECT_EQ(o.state[2], 1);  // the lowest free slot
}

// The launch tests the store before paying, so 0 is enough and ends at -1. Hyperspace and phasers
// instead need the cost covered in full.
TEST_F(ControlsTest, PhotonWithEmptyStoreLaunchesAndLeavesItNegative) {
  o.energy[8] = 0;
  Hold(1, Control::FirePhotons);
  RightPilot();
  EXPECT_EQ(ActiveTorpedoes(1), 1);
  EXPECT_EQ(o.energy[8], -1);
  Let(1, Control::FirePhotons);
  RightPilot();
  Hold(1, Control::FirePhotons);
  Hold(1, Control::ImpulseEngines);
  Hold(1, Control::Cloak);
  RightPilot();
  EXPECT_EQ(ActiveTorpedoes(1), 1);  // refused while negative...
  EXPECT_EQ(o.drive[8], 0);
  EXPECT_EQ(o.keyLatch[8] & 1, 0);  // ...and the latch stays clear
  o.energy[8] = 0;
  RightPilot();
  EXPECT_EQ(ActiveTorpedoes(1), 2);  // the held key launches once energy is back
}

// Unlike a refusal for lack of energy, a press that finds no free slot is used up: freeing slot 4
// under the held key launches nothing.
TEST_F(ControlsTest, AllSlotsBusyLaunchesNothingUntilPressedAgain) {
  for (int t = 1; t < 8; ++t) o.state[t] = 1;
  Hold(0, Control::FirePhotons);
  LeftPilot();
  o.state[4] = 0;
  LeftPilot();
  EXPECT_EQ(o.state[4], 0);
  Let(0, Control::FirePhotons);
  LeftPilot();
  Hold(0, Control::FirePhotons);
  LeftPilot();
  EXPECT_EQ(o.state[4], 1);
}

// The press refused at 7 units is spent too, so reaching 8 does not trigger the jump until the key
// has been seen up.
TEST_F(ControlsTest, HyperspaceNeedsEightUnitsAndAFreshPress) {
  o.energy[0] = 7;
  Hold(0, Control::HyperSpace);
  LeftPilot();
  EXPECT_EQ(o.state[0], 1);
  o.energy[0] = 8;
  LeftPilot();
  EXPECT_EQ(o.state[0], 1);  // still the same press
  Let(0, Control::HyperSpace);
  LeftPilot();
  Hold(0, Control::HyperSpace);
  LeftPilot();
  EXPECT_EQ(o.state[0], 0);
  EXPECT_EQ(o.energy[0], 0);
}

// A shot takes one unit and sets the timer to 24; a refused one changes neither.
TEST_F(ControlsTest, PhaserNeedsOneUnitAndAReadyTimer) {
  o.energy[0] = 1;
  Hold(0, Control::FirePhasers);
  LeftPilot();
  EXPECT_EQ(o.energy[0], 0);
  EXPECT_EQ(o.phaserTimer[0], 24);
  o.phaserTimer[0] = -1;
  LeftPilot();
  EXPECT_EQ(o.energy[0], 0);  // refused: 0 - 1 is negative
  EXPECT_EQ(o.phaserTimer[0], -1);
}

// Both drives together give 3. They run at energy 0, and at -1 both go off although the keys are
// still held.
TEST_F(ControlsTest, DrivesSwitchOffWhenEnergyGoesNegative) {
  Hold(0, Control::ImpulseEngines);
  Hold(0, Control::Cloak);
  o.energy[0] = 0;
  LeftPilot();
  EXPECT_EQ(o.drive[0], 3);
  o.energy[0] = -1;
  LeftPilot();
  EXPECT_EQ(o.drive[0], 0);
}

TEST_F(ControlsTest, RobotShipIgnoresItsKeys) {
  g.RobotFlags = 1;
  Hold(0, Control::FirePhotons);
  Hold(0, Control::RotateCw);
  // Cleared first, so that a nonzero rate afterwards could only come from the pilot call.
  o.turnRate[0] = 0;
  LeftPilot();
  EXPECT_EQ(ActiveTorpedoes(0), 0);
  EXPECT_EQ(o.turnRate[0], 0);
}

}  // namespace
}  // namespace nd
