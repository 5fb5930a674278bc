// The function keys of attract mode, through the real driver: the option keys act once per
// press with their boxes in step, F2 starts a game and F1 quits, and the corner planet turns.
#include <gtest/gtest.h>

#include "arena/tick.hpp"
#include "attract/menu.hpp"
#include "attract/menu_bar.hpp"
#include "attract_support.hpp"
#include "machine/keyboard.hpp"

namespace nd {
namespace {

using namespace testing;
using pc::PC;

bool InGame() {
  return PC.GetVector(pc::kTimerVector) == GameTimerIsr;
}
bool InAttractMode() {
  return PC.GetVector(pc::kTimerVector) == MenuTimerIsr;
}

void Tap(uint8_t scanCode) {
  Press(scanCode);
  RunTicks(2);
  Release(scanCode);
  RunTicks(1);
}

// The label area of a box on rows 188..194: x - 4 .. x + 65 for a highlight cursor at x.
bool AreaFlipped(const Screen& before, int hiliteX, int y0 = 188, int y1 = 194) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = hiliteX - 4; x <= hiliteX + 65; ++x) {
      if (Lit(before, x, y) == Lit(PC.video, x, y)) return false;
    }
  }
  return true;
}

bool AreaUnchanged(const Screen& before, int hiliteX, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = hiliteX - 4; x <= hiliteX + 65; ++x) {
      if (Lit(before, x, y) != Lit(PC.video, x, y)) return false;
    }
  }
  return true;
}

// Pixels of the menu bar's rows that changed, the label area of one box left out.
int BarChangesOutside(const Screen& before, int hiliteX) {
  int n = 0;
  for (int y = 184; y <= 199; ++y) {
    for (int x = 0; x < 640; ++x) {
      bool inArea = y >= 188 && y <= 194 && x >= hiliteX - 4 && x <= hiliteX + 65;
      n += !inArea && Lit(before, x, y) != Lit(PC.video, x, y);
    }
  }
  return n;
}

struct OptionKey {
  const char* name;
  uint8_t scanCode;
  uint8_t GameState::*flag;
  uint8_t mask;
  int hiliteX;  // -1: no box
};

const OptionKey kOptionKeys[] = {
    {"F3 left robot", scan::kF3, &GameState::RobotFlags, 1, 200},
    {"F4 right robot", scan::kF4, &GameState::RobotFlags, 2, 290},
    {"F5 planet", scan::kF5, &GameState::Options, 1, 380},
    {"F6 gravity", scan::kF6, &GameState::Options, 2, 470},
    {"F7 pause", scan::kF7, &GameState::paused, 1, 560},
    {"F8 sound", scan::kF8, &GameState::soundOn, 1, -1},
};

TEST(MenuKeys, EachOptionKeyActsOncePerPressWithItsBoxInStep) {
  for (const OptionKey& k : kOptionKeys) {
    SCOPED_TRACE(k.name);
    PowerOn();
    RunTicks(1);
    uint8_t off = g.*k.flag & k.mask;
    Screen before = PC.video;
    Press(k.scanCode);
    RunTicks(40);  // held: one change only
    EXPECT_NE(g.*k.flag & k.mask, off);
    if (k.hiliteX >= 0) {
      EXPECT_TRUE(AreaFlipped(before, k.hiliteX));
    }
    EXPECT_EQ(BarChangesOutside(before, k.hiliteX), 0);
    Release(k.scanCode);
    RunTicks(3);
    EXPECT_NE(g.*k.flag & k.mask, off);
    Press(k.scanCode);  // the next press undoes it
    RunTicks(3);
    EXPECT_EQ(g.*k.flag & k.mask, off);
    EXPECT_EQ(BarChangesOutside(before, -1000), 0);
  }
}

TEST(MenuKeys, F5AndF6PressedTogetherBothActInTheSameTick) {
  PowerOn();
  RunTicks(3);
  Screen before = PC.video;
  Press(scan::kF5);
  Press(scan::kF6);
  RunTo(PC.NextTimerInterrupt() - 1);
  EXPECT_EQ(g.Options, 0);
  RunTo(PC.NextTimerInterrupt());
  EXPECT_EQ(g.Options, 3);
  EXPECT_TRUE(AreaFlipped(before, 380));
  EXPECT_TRUE(AreaFlipped(before, 470));
}

TEST(MenuKeys, F2AndF1TogetherStartAGameAndDoNotQuit) {
  PowerOn();
  RunTicks(5);
  Press(scan::kF1);
  Press(scan::kF2);
  RunTicks(30);
  EXPECT_TRUE(InGame());
  EXPECT_EQ(PC.State(), pc::RunState::Running);
  EXPECT_EQ(PC.DosOutput(), "");
}

TEST(MenuKeys, F2WhilePausedStartsAnUnpausedGame) {
  PowerOn();
  Tap(scan::kF7);
  ASSERT_EQ(g.paused & 1, 1);
  Tap(scan::kF2);
  EXPECT_TRUE(InGame());
  EXPECT_EQ(g.paused, 0);
  int16_t x = g.ObjectTable.x[kLeftShip];
  Press(0x1F);  // S: the left ship's impulse engines
  RunTicks(60);
  EXPECT_NE(g.ObjectTable.x[kLeftShip], x);
}

TEST(MenuKeys, TheF1ThatEndsAGameDoesNotAlsoQuit) {
  PowerOn();
  Tap(scan::kF2);
  ASSERT_TRUE(InGame());
  Press(scan::kF1);
  RunTicks(60);  // held all the while
  EXPECT_TRUE(InAttractMode());
  EXPECT_EQ(PC.State(), pc::RunState::Running);
  EXPECT_EQ(PC.DosOutput(), "");
  Release(scan::kF1);
  RunTicks(1);
  Press(scan::kF1);  // only a fresh press quits
  RunTicks(1);
  EXPECT_EQ(PC.State(), pc::RunState::Exited);
  EXPECT_EQ(PC.DosOutput(), "May the farce be with you.");
}

// Rows 192..194 of a box are below the star field, so a fresh attract screen can be compared
// with a bar drawn without highlights.
TEST(MenuKeys, OptionsCarriedThroughAGameShowInvertedWhenAttractModeReturns) {
  PowerOn();
  Tap(scan::kF5);
  Tap(scan::kF4);
  Tap(scan::kF2);
  ASSERT_TRUE(InGame());
  Tap(scan::kF7);  // a paused game: attract mode starts unpaused all the same
  ASSERT_EQ(g.paused, 1);
  Tap(scan::kF1);
  ASSERT_TRUE(InAttractMode());
  EXPECT_EQ(g.paused, 0);
  EXPECT_EQ(g.Options, 1);
  EXPECT_EQ(g.RobotFlags, 2);
  Screen plain = Picture([] {
    g.RobotFlags = g.Options = g.paused = 0;
    MenuBar();
  });
  for (int x : {200, 290, 380, 470, 560}) {
    bool on = x == 290 || x == 380;
    EXPECT_EQ(AreaFlipped(plain, x, 192, 194), on) << "box at " << x;
    EXPECT_EQ(AreaUnchanged(plain, x, 192, 194), !on) << "box at " << x;
  }
}

TEST(MenuKeys, CornerPlanetTurnsEverySixteenTicksAndGoesOnFromTheGamesFrame) {
  PowerOn();
  RunTicks(100);
  EXPECT_EQ(g.planetFrame, 6);  // the planet option is off
  EXPECT_TRUE(PlanetCellShowsFrame(6));
  Tap(scan::kF5);
  Tap(scan::kF2);
  RunTicks(64);
  Tap(scan::kF1);
  ASSERT_TRUE(InAttractMode());
  uint8_t frame = g.planetFrame;
  EXPECT_EQ(frame, static_cast<uint8_t>(PC.TimerInterrupts() / 16));
  uint64_t toNextFrame = 16 - PC.TimerInterrupts() % 16;
  RunTo(PC.NextTimerInterrupt() + (toNextFrame - 1) * kTick);
  EXPECT_EQ(g.planetFrame, static_cast<uint8_t>(frame + 1));
  EXPECT_TRUE(PlanetCellShowsFrame(g.planetFrame));
}

}  // namespace
}  // namespace nd
