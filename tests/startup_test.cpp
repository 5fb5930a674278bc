// The program's whole life through the real driver: start-up takes the machine over in order,
// a missing adapter ends it at once with nothing changed, F1 gives everything back; and the
// BIOS clock keeps running while the game owns the timer.
#include "machine/startup.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attract/logo.hpp"
#include "attract/menu.hpp"
#include "attract/pages.hpp"
#include "attract_support.hpp"
#include "machine/clock.hpp"
#include "machine/keyboard.hpp"

namespace nd {
namespace {

using namespace testing;
using pc::PC;
namespace bda = pc::bda;

struct Found {
  pc::Isr timer, keyboard;
  std::array<uint8_t, 256> bios;
};

// Boots with diskette motors running, as DOS might leave them, and notes what the game finds.
Found Boot(bool display, uint32_t timeOfDay = kSeed) {
  machine::Boot({timeOfDay, display});
  PC.biosData[bda::kDisketteMotorBits] = 0x31;
  PC.biosData[bda::kDisketteTurnOff] = 0x24;
  return {PC.GetVector(pc::kTimerVector), PC.GetVector(pc::kKeyboardVector), PC.biosData};
}

TEST(Startup, WithoutTheAdapterPrintsTheTextAndChangesNothingElse) {
  Found found = Boot(false);
  GameState before = g;
  RunTo(100 * kTick);
  EXPECT_EQ(PC.State(), pc::RunState::Exited);
  EXPECT_NE(PC.ExitStatus(), 0);
  EXPECT_EQ(PC.DosOutput(), "SORRY !  You need a 640 X 200 Color Graphics card to run NOVADUEL !");
  // Only port 0x3BF and the video mode, set again to the one found, have been touched.
  EXPECT_EQ(PC.port3BF, 0);
  EXPECT_EQ(PC.GetVideoMode(), 3);
  EXPECT_EQ(PC.GetVector(pc::kTimerVector), found.timer);
  EXPECT_EQ(PC.GetVector(pc::kKeyboardVector), found.keyboard);
  EXPECT_EQ(PC.Timer0Divisor(), 65'536u);
  EXPECT_EQ(PC.biosData, found.bios);
  EXPECT_EQ(PC.port3F2, 0xFF);
  EXPECT_EQ(g.soundOn, 0);
  EXPECT_EQ(g.savedTimerVector, nullptr);
  EXPECT_EQ(std::memcmp(g.RowTable, before.RowTable, sizeof g.RowTable), 0);
  EXPECT_EQ(std::memcmp(g.KeyState, before.KeyState, sizeof g.KeyState), 0);
  EXPECT_EQ(std::memcmp(&g.RandomState, &before.RandomState, sizeof g.RandomState), 0);
  EXPECT_TRUE(PC.InterruptsEnabled());
}

TEST(Startup, TakesTheMachineOverAndEntersAttractMode) {
  Found found = Boot(true);
  RunTo(0);
  EXPECT_EQ(PC.State(), pc::RunState::Running);
  EXPECT_EQ(PC.port3BF, 0);
  EXPECT_EQ(PC.biosData[bda::kDisketteMotorBits], 0x30);  // drives 0..3 off
  EXPECT_EQ(PC.biosData[bda::kDisketteTurnOff], 0);
  EXPECT_EQ(PC.port3F2, 0x0C);
  EXPECT_EQ(g.savedTimerVector, found.timer);
  EXPECT_EQ(g.savedKeyboardVector, found.keyboard);
  EXPECT_EQ(PC.Timer0Divisor(), machine::kGameTimerDivisor);
  EXPECT_EQ(PC.GetVector(pc::kKeyboardVector), KeyboardIsr);
  EXPECT_EQ(PC.GetVector(pc::kTimerVector), MenuTimerIsr);
  EXPECT_EQ(g.RowTable[199], 8192 + 80 * 99);
  EXPECT_EQ(PC.GetVideoMode(), 6);
  EXPECT_EQ(g.soundOn, 1);
  // The stars are those of the seed taken from the clock: nothing drew from it before.
  Screen pages = Picture(TitlePage) ^ Picture(LogoAssemble);
  EXPECT_EQ(Differences(PC.video ^ pages, StarsAndMenuBar(kSeed)), 0);
  EXPECT_TRUE(PC.DosOutput().empty());
}

TEST(Startup, F1InAttractModeGivesTheMachineBackWithTheFarewell) {
  Found found = Boot(true);
  RunTo(0);
  RunTicks(300);  // well into the logo's flight
  Press(scan::kF1);
  RunTicks(1);
  EXPECT_EQ(PC.State(), pc::RunState::Exited);
  EXPECT_EQ(PC.ExitStatus(), 0);
  EXPECT_EQ(PC.DosOutput(), "May the farce be with you.");
  EXPECT_EQ(PC.GetVector(pc::kTimerVector), found.timer);
  EXPECT_EQ(PC.GetVector(pc::kKeyboardVector), found.keyboard);
  EXPECT_EQ(PC.Timer0Divisor(), 65'536u);
  EXPECT_EQ(PC.GetVideoMode(), 3);
  EXPECT_TRUE(PC.InterruptsEnabled());
  // Nothing of attract mode runs any more.
  uint8_t tick = g.tick;
  RunTicks(50);
  EXPECT_EQ(g.tick, tick);
}

// Start-up, attract mode, a game between the two robots to its end, attract mode again with the
// new score on the title page, and the way out.
TEST(Startup, WholeLifeFromStartUpThroughAGameToTheFarewell) {
  PowerOn();
  for (uint8_t key : {scan::kF3, scan::kF4, scan::kF2}) {
    Press(key);
    RunTicks(2);
    Release(key);
    RunTicks(1);
  }
  ASSERT_NE(PC.GetVector(pc::kTimerVector), MenuTimerIsr);
  for (int t = 0; t < 100'000 && PC.GetVector(pc::kTimerVector) != MenuTimerIsr; ++t) {
    RunTicks(1);
  }
  ASSERT_EQ(PC.GetVector(pc::kTimerVector), MenuTimerIsr) << "the robots' game never ended";
  ASSERT_EQ(g.scoreLeft + g.scoreRight, 1);
  uint64_t entered = PC.Now();
  Screen withTitle = PC.video;
  RunTo(entered + kInstructionsAt + kTick);
  Screen title = withTitle ^ PC.video;
  EXPECT_TRUE(ShowsDigits(title, 200, std::to_string(g.scoreLeft)));
  EXPECT_TRUE(ShowsDigits(title, 460, std::to_string(g.scoreRight)));
  EXPECT_EQ(PC.State(), pc::RunState::Running);

  Press(scan::kF1);
  RunTicks(1);
  EXPECT_EQ(PC.State(), pc::RunState::Exited);
  EXPECT_EQ(PC.ExitStatus(), 0);
  EXPECT_EQ(PC.DosOutput(), "May the farce be with you.");
}

TEST(Startup, ClockKeepsRunningAndWrapsAtMidnightThroughTheDriver) {
  Boot(true, 0x1800AE);  // two standard ticks before midnight
  RunTo(0);
  RunTicks(4);
  EXPECT_EQ(PC.TimeOfDay(), 0x1800AFu);
  EXPECT_EQ(PC.biosData[bda::kMidnight], 0);
  RunTicks(4);
  EXPECT_EQ(PC.TimeOfDay(), 0u);
  EXPECT_EQ(PC.biosData[bda::kMidnight], 1);
  RunTicks(256);
  EXPECT_EQ(PC.TimeOfDay(), 64u);
}

struct ClockCase {
  uint8_t tick;
  uint32_t count, after;
  uint8_t midnight;
};

TEST(Startup, AdvanceTimeOfDayCountsEveryFourthTickAndWrapsOnceADay) {
  const ClockCase cases[] = {
      {4, 100, 101, 0},        {252, 100, 101, 0},
      {0, 100, 101, 0},        {1, 100, 100, 0},
      {2, 100, 100, 0},        {3, 100, 100, 0},
      {5, 100, 100, 0},        {4, 1'573'039, 0, 1},
      {4, 0xFFFF, 0x10000, 0}, {4, 1'573'041, 1'573'042, 0},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(int{c.tick});
    PC.Reset();
    ResetGameState();
    g.tick = c.tick;
    PC.SetTimeOfDay(c.count);
    AdvanceTimeOfDay();
    EXPECT_EQ(PC.TimeOfDay(), c.after);
    EXPECT_EQ(PC.biosData[bda::kMidnight], c.midnight);
  }
}

}  // namespace
}  // namespace nd
