// Angles, tables, fixed point and the random generator.
#include <gtest/gtest.h>

#include "arena/angles.hpp"
#include "arena/random.hpp"
#include "data/trig_tables.hpp"
#include "support/game_fixture.hpp"
#include "support/model_random.hpp"

namespace nd {
namespace {

// Negating Sin(25) and Sin(3) would give -18868 and -2410 for the angles 153 and 253, but the
// table holds -18867 and -2411.
TEST(SineTable, KeepsItsValuesAndItsTwoOddEntries) {
  struct Case {
    int16_t (*read)(Angle);
    Angle a;
    int16_t expected;
  };
  const Case cases[] = {{Cos, 0, 32767},    {Sin, 0, 0},       {Cos, 64, 0},
                        {Sin, 192, -32767}, {Cos, 255, 32757}, {Sin, 25, 18868},
                        {Sin, 153, -18867}, {Sin, 3, 2410},    {Sin, 253, -2411},
                        {Cos, 89, -18867},  {Sin, 64, 32767},  {Sin, 128, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.read(c.a), c.expected) << int{c.a};
  for (int k = 0; k < 256; ++k) EXPECT_NE(data::SineTable[k], -32768);
}

TEST(TangentTable, StartsAndEndsAsTheRuleGives) {
  const uint16_t head[] = {0, 804, 1610, 2417, 3227};
  const uint16_t tail[] = {26891, 28265, 29698, 31197};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(data::TangentTable[k], head[k]);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(data::TangentTable[28 + k], tail[k]);
}

// Dividing by 8 rounds down: 32767 / 8 gives 4095, but -32767 / 8 gives -4096, which is integer
// word -1 with fraction 0xF000. Four times -32767 is -131068, or -2 * 65536 + 4, hence the words
// -2 and 4.
TEST(ScaledReadings, GiveTheirFixedPointWords) {
  EXPECT_EQ(CosDiv8(0).raw, 4095);
  EXPECT_EQ(CosDiv8(0).Integer(), 0);
  EXPECT_EQ(CosDiv8(128).raw, -4096);
  EXPECT_EQ(CosDiv8(128).Integer(), -1);
  EXPECT_EQ(CosDiv8(128).Fraction(), 0xF000);
  EXPECT_EQ(CosDiv8(64).raw, 0);
  EXPECT_EQ(CosTimes4(0).raw, 131068);
  EXPECT_EQ(CosTimes4(0).Integer(), 1);
  EXPECT_EQ(CosTimes4(0).Fraction(), 0xFFFC);
  EXPECT_EQ(CosTimes4(128).Integer(), -2);
  EXPECT_EQ(CosTimes4(128).Fraction(), 4);
}

TEST(Fixed32, IntegerWordIsTheFloorForNegativeValues) {
  Fixed32 quarter = Fixed32::FromWords(-1, 0xC000);
  EXPECT_EQ(quarter.raw, -16384);
  Fixed32 sum = Fixed32::FromWords(0, 0x8000) + Fixed32::FromWords(0, 0x8000);
  EXPECT_EQ(sum.Integer(), 1);
  EXPECT_EQ(sum.Fraction(), 0);
}

// For (95, 94) the halved ratio is 32423, above the last entry 31197, so the answer is 31; the 32
// here comes from equal sizes, (0, 0) included. (100, 1) gives 327, below entry 1 at 804, hence 0,
// while (100, 3) gives 983 and so 1.
TEST(AngleFromDelta, TruncatesTowardsTheNearerAxis) {
  struct Case {
    int16_t dx, dy;
    Angle expected;
  };
  const Case cases[] = {{10, 0, 0},    {0, 10, 64},     {-10, 0, 128}, {0, -10, 192},
                        {0, 0, 32},    {5, -5, 224},    {-5, -5, 160}, {100, 50, 18},
                        {50, 100, 46}, {-100, 50, 110}, {95, 94, 31},  {100, 1, 0},
                        {100, 3, 1},   {-32768, 0, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(AngleFromDelta(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
  }
}

// Within the first octant the angle is the last tangent entry not above (dy / dx) / 2 in
// 16-bit fraction; the other octants mirror it. Every small delta is checked against that.
TEST(AngleFromDelta, FindsTheLastTangentNotAboveTheRatioEverywhere) {
  auto octant = [](int small, int large) {
    uint32_t ratio = static_cast<uint16_t>((static_cast<uint32_t>(small) << 16) / large) >> 1;
    int k = 0;
    for (int i = 0; i < 32; ++i) {
      if (data::TangentTable[i] <= ratio) k = i;
    }
    return k;
  };
  for (int dx = -200; dx <= 200; ++dx) {
    for (int dy = -200; dy <= 200; ++dy) {
      int mx = std::abs(dx), my = std::abs(dy);
      // Equal sizes are taken first, which also keeps octant from dividing by zero at (0, 0). For
      // (-50, 100), octant(50, 100) is 18, base is 64 - 18 = 46 and the angle 128 - 46 = 82.
      int base = mx == my ? 32 : my < mx ? octant(my, mx) : 64 - octant(mx, my);
      int expected = dx < 0 ? (dy < 0 ? 128 + base : 128 - base) : (dy < 0 ? 256 - base : base);
      ASSERT_EQ(AngleFromDelta(static_cast<int16_t>(dx), static_cast<int16_t>(dy)),
                static_cast<Angle>(expected))
          << dx << "," << dy;
    }
  }
}

class RandomTest : public testing::GameFixture {};

// Each word holds the previous r1 above the new one, and the new r1 here is r1 + r4 + r5 + 1: the
// fifth draw has r1 = 4 and r4 = 1, giving 6 and the word 0x0406.
TEST_F(RandomTest, FromAllZeroState) {
  const uint16_t expected[] = {0x0001, 0x0102, 0x0203, 0x0304, 0x0406,
                               0x060A, 0x0A10, 0x1018, 0x1823, 0x2334};
  for (uint16_t e : expected) EXPECT_EQ(Random(), e);
}

// 255 + 1 wraps to 0 and the carry is added back, giving 1. With r5 at 255 as well, adding the
// carry back wraps the sum once more to 0, and that second carry is lost.
TEST_F(RandomTest, CarriesAreTakenAndDroppedAsTheGeneratorDoes) {
  g.RandomState = {255, 0, 0, 0, 0};
  EXPECT_EQ(Random(), 0xFF01);
  g.RandomState = {255, 0, 0, 0, 255};
  EXPECT_EQ(Random(), 0xFF00);
}

TEST_F(RandomTest, SeededFromTheClock) {
  // 1000000 is 0x0F4240; the draws follow from r1 to r3 holding 0x40, 0x42 and 0x0F, as in 0x41 +
  // 0x0F + 1 = 0x51 for the second.
  SeedRandom(1000000);
  EXPECT_EQ(g.RandomState.r4, 0);
  const uint16_t expected[] = {0x4041, 0x4151, 0x51A3, 0xA326};
  for (uint16_t e : expected) EXPECT_EQ(Random(), e);
}

TEST_F(RandomTest, CoordinatesStayOnTheField) {
  SeedRandom(12345);
  for (int i = 0; i < 5000; ++i) {
    int16_t x = RandomX();
    int16_t y = RandomY();
    ASSERT_GE(x, 8);
    ASSERT_LE(x, 631);
    ASSERT_GE(y, 8);
    ASSERT_LE(y, 191);
  }
}

// A coordinate is the first draw whose low bits land on the field: the others are thrown away,
// never folded in. From r1 = 3 the draws are 0x0304, 0x0405, 0x0506, 0x060A.
TEST_F(RandomTest, CoordinatesRejectDrawsOffTheFieldAndKeepTheFirstOnIt) {
  struct Case {
    bool column;
    int expected, draws;
  };
  // A column uses ten bits: 0x304 is 772, past 631, and 0x405 leaves 5, below 8, so 0x506 gives
  // 0x106. A row uses eight, and 4, 5 and 6 fall below 8 before 0x0A.
  const Case cases[] = {{true, 0x106, 3}, {false, 0x00A, 4}};
  for (const Case& c : cases) {
    g.RandomState = {3, 0, 0, 0, 0};
    EXPECT_EQ(c.column ? RandomX() : RandomY(), c.expected) << c.column;
    testing::ModelRandom model({3, 0, 0, 0, 0});
    for (int i = 0; i < c.draws; ++i) model.Next();
    EXPECT_TRUE(model.Matches(g.RandomState)) << c.column;
  }
}

TEST_F(RandomTest, CoordinatesFollowTheRejectionRuleFromAnyState) {
  for (uint32_t seed = 1; seed < 3000; seed += 7) {
    g.RandomState = {};
    SeedRandom(seed * 2654435761u >> 11);
    testing::ModelRandom model(g.RandomState);
    ASSERT_EQ(RandomX(), model.X()) << seed;
    ASSERT_EQ(RandomY(), model.Y()) << seed;
    ASSERT_TRUE(model.Matches(g.RandomState)) << seed;
  }
}

// Both settings are tried, since code that simply enabled interrupts on the way out would still
// pass the second half.
TEST_F(RandomTest, DrawingLeavesTheInterruptFlagAsItWas) {
  pc::PC.DisableInterrupts();
  Random();
  EXPECT_FALSE(pc::PC.InterruptsEnabled());
  pc::PC.EnableInterrupts();
  Random();
  EXPECT_TRUE(pc::PC.InterruptsEnabled());
}

}  // namespace
}  // namespace nd
