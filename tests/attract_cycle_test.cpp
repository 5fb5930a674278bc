// The round of attract pages, watched through the real driver: at every point of its timetable
// the screen must be the starting screen with exactly the expected pages XORed on.
#include <gtest/gtest.h>

#include "attract/logo.hpp"
#include "attract/menu.hpp"
#include "attract/pages.hpp"
#include "attract_support.hpp"
#include "display/logo_glyph.hpp"
#include "machine/keyboard.hpp"

namespace nd {
namespace {

using namespace testing;
using pc::PC;

enum Page : unsigned { kTitle = 1, kLogo = 2, kInstructions = 4, kKeys = 8, kNotice = 16 };

Screen Pages(unsigned pages) {
  Screen s{};
  if (pages & kTitle) s = s ^ Picture(TitlePage);
  if (pages & kLogo) s = s ^ Picture(LogoAssemble);
  if (pages & kInstructions) s = s ^ Picture(InstructionsPage);
  if (pages & kKeys) s = s ^ Picture(KeysPage);
  if (pages & kNotice) s = s ^ Picture(NoticePage);
  return s;
}

// The logo where its particles stand now.
Screen LogoInFlight() {
  return Picture([] {
    for (int i = 0; i < kParticles; ++i) DrawLogoGlyph(i);
  });
}

struct Moment {
  const char* what;
  uint64_t time;
  unsigned pages;
};

// First and last moments of every stretch of the cycle, and one stretch into the next cycle.
const Moment kTimetable[] = {
    {"title and logo, waiting to scatter", 1, kTitle | kLogo},
    {"title and logo, last moment before the flight", kPause - 1, kTitle | kLogo},
    {"title and logo, home again", kHomeAgain, kTitle | kLogo},
    {"title and logo, end of the pause", kInstructionsAt - 1, kTitle | kLogo},
    {"instructions", kInstructionsAt, kInstructions},
    {"instructions, last moment", kKeysAt - 1, kInstructions},
    {"key chart", kKeysAt, kKeys},
    {"key chart, last moment", kNoticeAt - 1, kKeys},
    {"notice", kNoticeAt, kNotice},
    {"notice, last moment", kCycle - 1, kNotice},
    {"next cycle: title and logo", kCycle, kTitle | kLogo},
    {"next cycle: instructions", kCycle + kInstructionsAt, kInstructions},
};

TEST(AttractCycle, ShowsItsPagesInOrderOverAnUnchangedStartingScreen) {
  PowerOn(3, 14);
  Screen start = StarsAndMenuBar();
  for (const Moment& m : kTimetable) {
    SCOPED_TRACE(m.what);
    RunTo(m.time);
    ASSERT_EQ(PC.State(), pc::RunState::Running);
    EXPECT_EQ(Differences(PC.video, start ^ Pages(m.pages)), 0);
  }
}

TEST(AttractCycle, AfterAFullCycleTheScreenIsStarsMenuBarAndCornerPlanet) {
  PowerOn();
  Screen start = StarsAndMenuBar();
  // The next cycle's first step draws at once; taking its pages off again must leave the start.
  RunTo(kCycle);
  EXPECT_EQ(Differences(PC.video ^ Pages(kTitle | kLogo), start), 0);
  EXPECT_TRUE(PlanetCellShowsFrame(g.planetFrame));
}

TEST(AttractCycle, FlyingLogoIsDrawnWhereItsParticlesAre) {
  PowerOn();
  Screen start = StarsAndMenuBar();
  Screen title = Pages(kTitle);
  for (uint64_t t : {kPause + kFlight / 3, kPause + kFlight + 7, kHomeAgain - kTick}) {
    RunTo(t);
    EXPECT_EQ(Differences(PC.video, start ^ title ^ LogoInFlight()), 0) << "at " << t;
    EXPECT_NE(Differences(PC.video, start ^ title ^ Pages(kLogo)), 0) << "at " << t;
  }
}

// F7 holds the cycle at the start of its next pause; the page on the screen stays up.
TEST(AttractCycle, F7HoldsThePagesAtTheirNextPause) {
  PowerOn();
  Screen start = StarsAndMenuBar();
  RunTo(kInstructionsAt + kPause / 2);
  Press(scan::kF7);
  RunTicks(2);
  Release(scan::kF7);
  RunTo(kKeysAt + 200 * kTick);  // the key chart would be up by now
  Screen pausedBar = start ^ Picture(HilitePause);
  EXPECT_EQ(Differences(PC.video, pausedBar ^ Pages(kInstructions)), 0);
  Press(scan::kF7);
  uint64_t resumed = PC.NextTimerInterrupt();
  RunTicks(2);
  Release(scan::kF7);
  RunTo(resumed + kPause - 1);
  EXPECT_EQ(Differences(PC.video, start ^ Pages(kInstructions)), 0);
  RunTo(resumed + kPause + kTick);
  EXPECT_EQ(Differences(PC.video, start ^ Pages(kKeys)), 0);
}

TEST(AttractCycle, ANewEntryStartsAtTheTitleOnAFreshScreen) {
  PowerOn();
  RunTo(kKeysAt + kPause);  // in the middle of the key chart
  Press(scan::kF2);
  RunTicks(2);
  Release(scan::kF2);
  Press(scan::kF1);  // and straight out of the game again
  RunTicks(1);
  Release(scan::kF1);
  uint64_t entered = PC.Now();
  RunTicks(1);
  ASSERT_EQ(PC.GetVector(pc::kTimerVector), MenuTimerIsr);
  // New stars: what is left without the title, the logo and the menu bar must be stars only.
  Screen start = PC.video ^ Pages(kTitle | kLogo);
  Screen stars = start ^ Picture(MenuBar);
  EXPECT_LE(LitOutsidePlanetCell(stars, 0, 0, 639, 199), 512);
  EXPECT_EQ(LitOutsidePlanetCell(stars, 0, 0, 639, 7), 0);
  EXPECT_EQ(LitOutsidePlanetCell(stars, 0, 192, 639, 199), 0);
  RunTo(entered + kInstructionsAt + kTick);
  EXPECT_EQ(Differences(PC.video ^ Pages(kInstructions), start), 0);
}

}  // namespace
}  // namespace nd
