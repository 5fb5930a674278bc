// Torpedo launch and fizzle, phaser traces and hits, the explosion's particles and clicks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "arena/angles.hpp"
#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "arena/random.hpp"
#include "combat/explosion.hpp"
#include "combat/phasers.hpp"
#include "combat/torpedoes.hpp"
#include "display/sprites.hpp"
#include "machine/costs.hpp"
#include "machine/sound.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;

class WeaponsTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
  }
};

TEST_F(WeaponsTest, TorpedoStartsAheadOfTheShipInsideTheBand) {
  struct Case {
    int16_t x, y;
    Angle heading;
    int16_t tx, ty;
  };
  const Case cases[] = {{160, 46, 0, 175, 46},  {160, 46, 128, 144, 46}, {12, 46, 128, 12, 46},
                        {20, 46, 128, 628, 46}, {160, 190, 64, 160, 21}, {160, 8, 192, 160, 8},
                        {160, 46, 32, 171, 57}, {160, 46, 160, 148, 34}};
  for (const Case& c : cases) {
    SetUp();
    o.x[0] = c.x;
    o.y[0] = c.y;
    o.heading[0] = c.heading;
    LaunchLeftTorpedo(1);
    EXPECT_EQ(o.x[1], c.tx) << c.x << "," << c.y << " h" << int{c.heading};
    EXPECT_EQ(o.y[1], c.ty) << c.x << "," << c.y << " h" << int{c.heading};
    EXPECT_EQ(o.drawnX[1], o.x[1]);
    EXPECT_EQ(o.drawnHeading[1], c.heading);
  }
}

// A torpedo flies with its ship's whole velocity, fractions included, plus four times the sine
// table's reading of the heading, on both axes, from either side.
TEST_F(WeaponsTest, TorpedoTakesItsShipsVelocityOnBothAxes) {
  const Angle headings[] = {0, 32, 64, 100, 128, 192, 224};
  for (int side : {0, 1}) {
    for (Angle h : headings) {
      SetUp();
      const int s = 8 * side, t = s + 1 + h % 7;
      o.heading[s] = h;
      Store({-2 * 65536 + 0x3000}, o.vx[s], o.vxFrac[s]);  // -1.8125
      Store({3 * 65536 + 0x8001}, o.vy[s], o.vyFrac[s]);   // 3.50002
      LaunchTorpedo(side, t);
      const std::string what = "side " + std::to_string(side) + " heading " + std::to_string(h);
      EXPECT_EQ(Load(o.vx[t], o.vxFrac[t]).raw, -2 * 65536 + 0x3000 + 4 * Cos(h)) << what;
      EXPECT_EQ(Load(o.vy[t], o.vyFrac[t]).raw, 3 * 65536 + 0x8001 + 4 * Sin(h)) << what;
    }
  }
}

TEST_F(WeaponsTest, LaunchGivesMuzzleVelocityLifeCostAndSound) {
  o.vx[0] = 1;
  LaunchLeftTorpedo(1);
  EXPECT_EQ(Load(o.vx[1], o.vxFrac[1]).raw, 65536 + 131068);
  EXPECT_EQ(o.vy[1], 0);
  EXPECT_EQ(o.vyFrac[1], 0);
  EXPECT_EQ(o.life(1), 40);
  EXPECT_EQ(o.state[1], 1);
  EXPECT_EQ(o.drawn[1] & 1, 1);
  EXPECT_EQ(o.energy[0], 126);
  EXPECT_TRUE(g.SoundFlags & kSoundTorpedo);
  EXPECT_GT(testing::LitPixels(171, 42, 178, 47), 0);
}

TEST_F(WeaponsTest, FizzleLastsSixtyFourPassesAndRestoresTheScreen) {
  o.state[5] = -1;
  o.x[5] = 200;
  o.y[5] = 100;
  for (int pass = 1; pass < 64; ++pass) {
    FizzleStep();
    ASSERT_EQ(o.state[5], -1) << pass;
    EXPECT_TRUE(g.SoundFlags & kSoundFizzle);
  }
  EXPECT_GT(testing::LitPixels(196, 96, 203, 103), 0);  // frame 0 alone
  FizzleStep();
  EXPECT_EQ(o.state[5], 0);
  EXPECT_EQ(o.fizzle[5], 0);
  EXPECT_FALSE(g.SoundFlags & kSoundFizzle);
  EXPECT_TRUE(testing::ScreenBlank());
}

// The launch sets the position's integer words only: the fractions are those the slot's last
// torpedo ended with.
TEST_F(WeaponsTest, LaunchKeepsTheSlotsOldPositionFractions) {
  o.xFrac[4] = 0x1234;
  o.yFrac[4] = 0xABCD;
  o.heading[0] = 64;
  LaunchLeftTorpedo(4);
  EXPECT_EQ(o.x[4], 160);
  EXPECT_EQ(o.y[4], 61);
  EXPECT_EQ(o.xFrac[4], 0x1234);
  EXPECT_EQ(o.yFrac[4], 0xABCD);
  EXPECT_EQ(o.moved[4], 0);
  EXPECT_EQ(o.fizzle[4], 0);
}

// The pixels a fired beam leaves lit on a blank screen.
std::vector<std::pair<int, int>> LitBeamPixels() {
  std::vector<std::pair<int, int>> lit;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (PixelLit(x, y)) lit.emplace_back(x, y);
    }
  }
  return lit;
}

TEST_F(WeaponsTest, BeamRunsNinetySixStepsAndDrawsTheLastEightyEight) {
  o.x[8] = 480;  // out of the way
  o.y[8] = 190;
  FireLeftBeam();
  EXPECT_EQ(o.beamLength[0], 96);
  auto lit = LitBeamPixels();
  ASSERT_EQ(lit.size(), 88u);
  EXPECT_EQ(lit.front(), std::make_pair(169, 46));
  EXPECT_EQ(lit.back(), std::make_pair(256, 46));
  EraseLeftBeam();
  EXPECT_TRUE(testing::ScreenBlank());
}

TEST_F(WeaponsTest, BeamDirectionsAndWrapAroundTheScreen) {
  struct Case {
    int16_t x, y;
    Angle heading;
    int lastX, lastY;
  };
  const Case cases[] = {{160, 46, 64, 160, 142}, {600, 46, 0, 56, 46},    {160, 46, 32, 256, 142},
                        {160, 46, 16, 249, 83},  {160, 46, 24, 248, 105}, {160, 46, 31, 235, 117}};
  for (const Case& c : cases) {
    SetUp();
    o.x[8] = 630;
    o.y[8] = 8;
    o.x[0] = c.x;
    o.y[0] = c.y;
    o.heading[0] = c.heading;
    FireLeftBeam();
    EXPECT_EQ(g.penX, c.lastX) << int{c.heading};
    EXPECT_EQ(g.penY, c.lastY) << int{c.heading};
    EXPECT_EQ(LitBeamPixels().size(), 88u) << int{c.heading};
    EraseLeftBeam();
    EXPECT_TRUE(testing::ScreenBlank()) << int{c.heading};
  }
}

TEST_F(WeaponsTest, BeamStopsAtTheFirstObjectHitInSlotOrder) {
  o.x[8] = 480;
  for (int t : {3, 11}) {  // two torpedoes 20 pixels ahead, both inside the box at step 16
    o.state[t] = 1;
    o.x[t] = o.drawnX[t] = 180;
    o.y[t] = o.drawnY[t] = 46;
  }
  ToggleTorpedo(3);
  ToggleTorpedo(11);
  FireLeftBeam();
  EXPECT_EQ(o.beamLength[0], 16);
  EXPECT_EQ(o.state[3], -1);  // the firing ship's own torpedo fizzles too
  EXPECT_EQ(o.state[11], 1);
}

// A hit test finds objects whose position differs from the pen's by at most 7 on both axes.
// Heading 0 from (160, 46): the tests fall at x = 176, 184, ... on row 46.
TEST_F(WeaponsTest, BeamHitBoxReachesSevenPixelsFromThePen) {
  struct Case {
    int16_t dx, dy;
    int length;  // 96: never hit
  };
  const Case cases[] = {{7, 0, 16}, {8, 0, 24},  {-7, 0, 16}, {0, 7, 16},
                        {0, 8, 96}, {0, -7, 16}, {0, -8, 96}, {7, -7, 16}};
  for (const Case& c : cases) {
    SetUp();
    o.x[8] = 480;
    o.y[8] = 190;
    o.state[6] = 1;
    o.x[6] = o.drawnX[6] = static_cast<int16_t>(176 + c.dx);
    o.y[6] = o.drawnY[6] = static_cast<int16_t>(46 + c.dy);
    ToggleTorpedo(6);
    FireLeftBeam();
    EXPECT_EQ(o.beamLength[0], c.length) << c.dx << "," << c.dy;
    EXPECT_EQ(o.state[6], c.length == 96 ? 1 : -1) << c.dx << "," << c.dy;
  }
}

TEST_F(WeaponsTest, ObjectFivePixelsAheadIsNeverHit) {
  o.state[2] = 1;
  o.x[2] = 165;
  o.y[2] = 46;
  o.x[8] = 480;
  FireLeftBeam();
  EXPECT_EQ(o.state[2], 1);
  EXPECT_EQ(o.beamLength[0], 96);
}

TEST_F(WeaponsTest, PlanetStopsTheBeamOnlyWhenPresent) {
  o.x[0] = 219;
  o.y[0] = 99;
  o.x[8] = 480;
  o.y[8] = 190;
  g.Options = kOptionPlanet;
  FireLeftBeam();
  EXPECT_EQ(o.beamLength[0], 88);
  EraseLeftBeam();
  g.Options = 0;
  FireLeftBeam();
  EXPECT_EQ(o.beamLength[0], 96);
}

TEST_F(WeaponsTest, BeamOnAShipCostsTwoShieldUnits) {
  o.shield[8] = 1;
  o.x[8] = 180;
  o.y[8] = 50;
  FireLeftBeam();
  EXPECT_EQ(o.shield[8], -1);
  EXPECT_EQ(o.beamLength[0], 16);
}

// ---- The explosion, driven by the machine as the game drives it.

bool gExplosionOver;
pc::Task ExplodeRightShip() {
  gExplosionOver = false;
  co_await ShipExplosion(1);
  gExplosionOver = true;
  for (;;) co_await PC.WaitForInterrupt();
}

class ExplosionTest : public WeaponsTest {
 protected:
  void Explode(uint8_t soundOn, int16_t x, int16_t y) {
    g.soundOn = soundOn;
    o.drawnX[8] = x;
    o.drawnY[8] = y;
    PC.Start(ExplodeRightShip);
  }
};

TEST_F(ExplosionTest, CloudSpreadsWrapsAndVanishesExactly) {
  Explode(1, 10, 100);
  PC.RunUntil(64 * 8195);  // half the passes
  int left = testing::LitPixels(0, 0, 9, 199);
  int wrapped = testing::LitPixels(560, 0, 639, 199);
  EXPECT_GT(left + wrapped, 0);
  EXPECT_GT(wrapped, 0);
  EXPECT_EQ(g.SoundFlags, kSoundExplosion);
  PC.RunUntil(128 * 8195);
  EXPECT_TRUE(testing::ScreenBlank());
  EXPECT_EQ(PC.Port61() & 3, 0);
}

TEST_F(ExplosionTest, ClicksStopAfterPassNinetyAndNeedSound) {
  Explode(1, 300, 100);
  PC.RunUntil(200 * 8195);
  ASSERT_FALSE(PC.speakerEvents.empty());
  uint64_t lastClick = 0;
  for (const auto& e : PC.speakerEvents) {
    if (e.time < 128 * 8195) lastClick = e.time;
  }
  EXPECT_LT(lastClick, 90u * 8195);  // the last 38 passes are silent
  SetUp();
  Explode(0, 300, 100);
  PC.RunUntil(200 * 8195);
  EXPECT_TRUE(PC.speakerEvents.empty());
}

// How many draws the generator made to get from `from` to `to`.
int DrawsBetween(RandomStateData from, RandomStateData to) {
  RandomStateData saved = g.RandomState;
  g.RandomState = from;
  int n = 0;
  while (std::memcmp(&g.RandomState, &to, sizeof to) != 0 && n < 1000) {
    Random();
    ++n;
  }
  g.RandomState = saved;
  return n;
}

TEST_F(ExplosionTest, EachPassMakesNinetyOverItsNumberSpeakerSteps) {
  Explode(1, 300, 100);
  PC.RunUntil(0);  // the particles are set up and the first step is made
  RandomStateData before = g.RandomState;
  int total = 1;  // pass 1 has already clicked once, at its first particle
  for (int k = 1; k <= 128; ++k) {
    PC.RunUntil(uint64_t{8195} * k);
    int clicks = DrawsBetween(before, g.RandomState) + (k == 1 ? 1 : 0);
    EXPECT_EQ(clicks, 90 / k) << "pass " << k;
    total += clicks - (k == 1 ? 1 : 0);
    before = g.RandomState;
  }
  EXPECT_EQ(total, 425);
}

// Pass k clicks right after particles k, 2k, 3k ... (counted from 1) have moved, before the
// next particle's step begins.
TEST_F(ExplosionTest, ClicksFollowEveryKthParticleOfPassK) {
  // Where particle step i (from 0) begins, from the start of its pass.
  auto stepStart = [](int i) { return i == 0 ? 0u : machine::ExplosionStepEnd(i - 1); };
  Explode(1, 300, 100);
  PC.RunUntil(128 * 8195);
  int steps = 0;
  for (const auto& e : PC.speakerEvents) {
    int k = static_cast<int>(e.time / 8195) + 1;
    uint32_t intoPass = static_cast<uint32_t>(e.time % 8195);
    int i = 0;
    while (i < 89 && stepStart(i) < intoPass) ++i;
    ASSERT_EQ(stepStart(i), intoPass) << "a speaker step within a particle's step: " << e.time;
    EXPECT_EQ((i + 1) % k, 0) << "pass " << k << ", after particle " << i + 1;
    ++steps;
  }
  EXPECT_GT(steps, 150);  // about half of the 425 clicks flip the speaker
}

TEST_F(ExplosionTest, ClosingDelayLastsEightCountdowns) {
  Explode(0, 300, 100);
  PC.RunUntil(128 * 8195 + 8 * 65536 * 4 - 1);
  EXPECT_FALSE(gExplosionOver);
  PC.RunUntil(128 * 8195 + 8 * 65536 * 4);
  EXPECT_TRUE(gExplosionOver);
}

}  // namespace
}  // namespace nd
