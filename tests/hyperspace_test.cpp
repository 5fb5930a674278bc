// Hyperspace: the jump's destination and drift, the cloud's steps and wrap, and the return of
// the ship onto the cloud's first particle.
#include "combat/hyperspace.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "arena/fixed.hpp"
#include "arena/object_table.hpp"
#include "arena/random.hpp"
#include "arena/tick.hpp"
#include "display/screen.hpp"
#include "machine/sound.hpp"
#include "support/game_fixture.hpp"
#include "support/model_random.hpp"

namespace nd {
namespace {

class HyperspaceTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    o = ObjectTemplate;
    g.LabelFlags = 0x0F;
    g.soundOn = 1;
  }
  ParticlePoolData& p = g.ParticlePool;
  static uint8_t& Counter(int side) { return side == 0 ? g.hyperCountLeft : g.hyperCountRight; }
  // Every particle of a side's cloud at one place with one own velocity, already on the screen.
  void Cloud(int side, int16_t x, int16_t y, int16_t vx, int16_t vy) {
    for (int i = 32 * side; i < 32 * side + 32; ++i) {
      p.x[i] = x;
      p.y[i] = y;
      p.xFrac[i] = p.yFrac[i] = 0;
      p.vx[i] = vx;
      p.vy[i] = vy;
    }
  }
  void Drift(int side, int32_t rawX, int32_t rawY) {
    Store({rawX}, o.vx[8 * side], o.vxFrac[8 * side]);
    Store({rawY}, o.vy[8 * side], o.vyFrac[8 * side]);
  }
};

// The destination is a RandomX then a RandomY; the drift covers the way from where the ship is
// shown (not where it is: a cloaked ship's live place has moved on) in 64 ticks; the cloud's 32
// particles start there, each with two fresh draws, x first, and cancel on their one pixel.
TEST_F(HyperspaceTest, JumpAimsAtRandomPlaceAndDriftsFromTheShownOne) {
  struct Case {
    int side;
    int16_t drawnX, drawnY, liveX, liveY;
    uint32_t seed;
  };
  const Case cases[] = {{0, 160, 46, 160, 46, 1000000},
                        {0, 160, 46, 260, 90, 4711},  // cloaked: live place apart from shown
                        {1, 480, 138, 480, 138, 99},
                        {1, 0, 199, 12, 180, 0x17FFFF}};
  for (const Case& c : cases) {
    SetUp();
    const int s = 8 * c.side, first = 32 * c.side, other = 32 - first;
    Cloud(1 - c.side, 77, 66, 5, 6);
    o.drawnX[s] = c.drawnX;
    o.drawnY[s] = c.drawnY;
    o.x[s] = c.liveX;
    o.y[s] = c.liveY;
    SeedRandom(c.seed);
    testing::ModelRandom model(g.RandomState);
    const int destX = model.X(), destY = model.Y();
    HyperspaceJump(c.side);
    EXPECT_EQ(o.state[s], 0);
    EXPECT_EQ(o.moved[s], 0);
    EXPECT_EQ(o.x[s], destX);
    EXPECT_EQ(o.y[s], destY);
    EXPECT_EQ(Load(o.vx[s], o.vxFrac[s]).raw, (destX - c.drawnX) * 1024) << c.seed;
    EXPECT_EQ(Load(o.vy[s], o.vyFrac[s]).raw, (destY - c.drawnY) * 1024) << c.seed;
    for (int i = first; i < first + 32; ++i) {
      EXPECT_EQ(p.x[i], c.drawnX);
      EXPECT_EQ(p.y[i], c.drawnY);
      EXPECT_EQ(p.xFrac[i] | p.yFrac[i], 0);
      EXPECT_EQ(p.vx[i], static_cast<int16_t>(model.Next())) << i;
      EXPECT_EQ(p.vy[i], static_cast<int16_t>(model.Next())) << i;
    }
    EXPECT_TRUE(model.Matches(g.RandomState));
    EXPECT_EQ(p.x[other], 77);  // the other cloud's particles are not touched
    EXPECT_EQ(Counter(c.side), 1);
    EXPECT_EQ(Counter(1 - c.side), 0);
    EXPECT_TRUE(g.SoundFlags & kSoundHyperspace);
    EXPECT_TRUE(testing::ScreenBlank());
  }
}

// d / 64 pixel per tick, the integer word rounded down.
TEST_F(HyperspaceTest, DriftIsTheDisplacementOverSixtyFour) {
  struct Case {
    int d;
    int16_t v;
    uint16_t frac;
  };
  const Case cases[] = {{-100, -2, 0x7000}, {0, 0, 0},  {37, 0, 0x9400},
                        {-1, -1, 0xFC00},   {64, 1, 0}, {623, 9, 0xBC00}};
  for (const Case& c : cases) {
    for (uint32_t seed = 1;; ++seed) {  // a destination that leaves the shown place on screen
      SetUp();
      SeedRandom(seed);
      testing::ModelRandom model(g.RandomState);
      int shown = model.X() - c.d;
      if (shown < 0 || shown > 639) continue;
      o.drawnX[0] = static_cast<int16_t>(shown);
      HyperspaceJump(0);
      break;
    }
    EXPECT_EQ(o.vx[0], c.v) << c.d;
    EXPECT_EQ(o.vxFrac[0], c.frac) << c.d;
  }
}

// Each move erases a particle, adds twice its x word and four times its y word and the ship's
// drift, and draws it again.
TEST_F(HyperspaceTest, CloudStepMovesParticlesByTheirWordsAndTheDrift) {
  const int16_t vxs[] = {-0x4000, 0, 0x4000, 0x7FFF};
  const int16_t vys[] = {-0x2000, 0x1000, 0, 0x7FFF, -0x8000};
  Drift(0, 0x18000, -0x8000);  // 1.5 and -0.5 pixel per tick
  for (int i = 0; i < 32; ++i) {
    p.x[i] = static_cast<int16_t>(300 + 3 * i);
    p.y[i] = 100;
    p.xFrac[i] = p.yFrac[i] = 0;
    p.vx[i] = vxs[i % 4];
    p.vy[i] = vys[i % 5];
  }
  PlotParticles(0, 32);
  g.hyperCountLeft = 5;
  HyperspaceCloudStep(0);
  EXPECT_EQ(g.hyperCountLeft, 6);
  std::vector<bool> lit(640 * 200);
  for (int i = 0; i < 32; ++i) {
    Fixed32 x{(300 + 3 * i) * 65536 + 2 * vxs[i % 4] + 0x18000};
    Fixed32 y{100 * 65536 + 4 * vys[i % 5] - 0x8000};
    EXPECT_EQ(Load(p.x[i], p.xFrac[i]).raw, x.raw) << i;
    EXPECT_EQ(Load(p.y[i], p.yFrac[i]).raw, y.raw) << i;
    lit[y.Integer() * 640 + x.Integer()] = !lit[y.Integer() * 640 + x.Integer()];
  }
  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) wrong += PixelLit(x, y) != lit[y * 640 + x];
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(HyperspaceTest, StepThirtyTwoTurnsTheParticlesBeforeMoving) {
  Cloud(1, 300, 100, 0x4000, 0x2000);
  PlotParticles(32, 32);
  g.hyperCountRight = 32;
  HyperspaceCloudStep(1);
  EXPECT_EQ(p.vx[40], -0x4000);
  EXPECT_EQ(p.vy[40], -0x2000);
  EXPECT_EQ(Load(p.x[40], p.xFrac[40]).raw, 300 * 65536 - 0x8000);
  EXPECT_EQ(Load(p.y[40], p.yFrac[40]).raw, 100 * 65536 - 0x8000);
}

// Particles wrap around the whole screen, 0..639 and 0..199, not around the objects' band.
TEST_F(HyperspaceTest, CloudWrapsAtTheScreenEdges) {
  struct Case {
    int16_t x, y;
    int driftX, driftY;
    int16_t expectX, expectY;
  };
  const Case cases[] = {
      {2, 100, -3, 0, 639, 100},  {638, 100, 3, 0, 1, 100},   {5, 100, 1, 0, 6, 100},
      {634, 100, 1, 0, 635, 100}, {300, 1, 0, -2, 300, 199},  {300, 198, 0, 4, 300, 2},
      {300, 6, 0, 1, 300, 7},     {300, 193, 0, 1, 300, 194}, {0, 0, -1, -1, 639, 199}};
  for (const Case& c : cases) {
    SetUp();
    Cloud(0, c.x, c.y, 0, 0);
    Drift(0, c.driftX * 65536, c.driftY * 65536);
    g.hyperCountLeft = 3;
    HyperspaceCloudStep(0);
    EXPECT_EQ(p.x[0], c.expectX) << c.x << "," << c.y;
    EXPECT_EQ(p.y[0], c.expectY) << c.x << "," << c.y;
  }
}

// 64 ticks after the jump, with 63 moves made, the ship stands at rest on the first particle of
// its cloud, shown by the next pass; the cloud is gone from the screen.
TEST_F(HyperspaceTest, ShipReturnsOnTheSixtyFourthTickOntoItsFirstParticle) {
  for (int side : {0, 1}) {
    for (uint32_t seed : {1u, 2u, 5u, 1234568u}) {
      SetUp();
      const int s = 8 * side, first = 32 * side;
      g.tick = 1;
      o.drive[s] = 2;
      o.heading[s] = 77;
      o.xFrac[s] = 0x1234;  // what the ship's last flight left
      o.yFrac[s] = 0x5678;
      SeedRandom(seed);
      HyperspaceJump(side);
      for (int t = 1; t < 64; ++t) {
        GameTimerIsr();
        ASSERT_EQ(o.state[s], 0) << t;
      }
      const int16_t px = p.x[first], py = p.y[first];
      GameTimerIsr();
      ASSERT_EQ(o.state[s], 1) << side << " " << seed;
      EXPECT_EQ(o.moved[s] & 1, 1);
      EXPECT_EQ(o.x[s], px);
      EXPECT_EQ(o.drawnX[s], px);
      EXPECT_EQ(o.y[s], py);
      EXPECT_EQ(o.drawnY[s], py);
      EXPECT_EQ(Load(o.vx[s], o.vxFrac[s]).raw | Load(o.vy[s], o.vyFrac[s]).raw, 0);
      EXPECT_EQ(o.xFrac[s] | o.yFrac[s], 0);
      EXPECT_EQ(o.drive[s], 2);  // drives and heading as the pilot left them
      EXPECT_EQ(o.heading[s], 77);
      EXPECT_EQ(Counter(side), 0);
      EXPECT_FALSE(g.SoundFlags & kSoundHyperspace);
      EXPECT_TRUE(testing::ScreenBlank()) << side << " " << seed;
    }
  }
}

// A cloud that gathers outside the band puts the ship there; the tick's next move brings it in.
TEST_F(HyperspaceTest, ShipReappearingOutsideTheBandIsWrappedByTheNextMove) {
  Cloud(0, 3, 5, 0, 0);
  PlotParticles(0, 32);
  g.hyperCountLeft = 64;
  o.state[0] = 0;
  HyperspaceCloudStep(0);
  EXPECT_EQ(o.x[0], 3);
  EXPECT_EQ(o.y[0], 5);
  g.tick = 1;
  GameTimerIsr();
  EXPECT_EQ(o.x[0], 627);
  EXPECT_EQ(o.y[0], 189);
}

}  // namespace
}  // namespace nd
