// The star field draws from a copy of the generator: it must leave the generator and the screen
// exactly as 512 column-then-row draws, one by one from the game's own generator, would.
#include <gtest/gtest.h>

#include <cstring>

#include "arena/random.hpp"
#include "display/screen.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;

class StarFieldTest : public testing::GameFixture {};

TEST_F(StarFieldTest, LeavesTheGeneratorAndScreenAsDrawsOneByOne) {
  for (uint32_t seed : {0u, 777u, 0x17FFFFu, 0xFFFFFFFFu}) {
    SeedRandom(seed);
    g.RandomState.r5 = static_cast<uint8_t>(seed * 7);
    ClearScreen();
    for (int i = 0; i < 512; ++i) {
      int16_t x = RandomX();
      int16_t y = RandomY();
      XorPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    }
    const RandomStateData after = g.RandomState;
    const auto screen = PC.video;

    SeedRandom(seed);
    g.RandomState.r5 = static_cast<uint8_t>(seed * 7);
    ClearScreen();
    PC.EnableInterrupts();
    DrawStars();
    EXPECT_EQ(std::memcmp(&g.RandomState, &after, sizeof after), 0) << seed;
    EXPECT_TRUE(PC.video == screen) << seed;
    EXPECT_TRUE(PC.InterruptsEnabled());
  }
}

}  // namespace
}  // namespace nd
