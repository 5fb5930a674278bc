// What the fizzle of a dying torpedo shows pass by pass: every fourth pass one more frame is
// toggled, frames 1 to 7 and 0, then 1 to 7 again, and 0 once more as the slot becomes free.
#include <gtest/gtest.h>

#include <array>

#include "arena/object_table.hpp"
#include "combat/torpedoes.hpp"
#include "data/images.hpp"
#include "display/screen.hpp"
#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;
using Screen = std::array<uint8_t, pc::kVideoBytes>;

class FizzleFramesTest : public testing::GameFixture {};

// The screen a fizzle shows once its counter has reached `counter`, built from the frames the
// rule toggles up to there, on a screen that was blank.
Screen Expected(int16_t x, int16_t y, int counter) {
  const Screen shown = PC.video;
  PC.video.fill(0);
  for (int v = 8; v <= counter; v += 8) {
    XorBlit(x, y, 8, data::FizzleFrames[v == 128 ? 0 : (v / 8) % 8]);
  }
  Screen expected = PC.video;
  PC.video = shown;
  return expected;
}

TEST_F(FizzleFramesTest, EachPassShowsTheFramesToggledSoFar) {
  for (int slot : {1, 15}) {
    SetUp();
    const int16_t x = slot == 1 ? 100 : 500, y = slot == 1 ? 60 : 150;
    o.state[slot] = -1;
    o.x[slot] = x;
    o.y[slot] = y;
    for (int pass = 1; pass <= 64; ++pass) {
      FizzleStep();
      ASSERT_EQ(PC.video, Expected(x, y, 2 * pass)) << "slot " << slot << " pass " << pass;
    }
    EXPECT_EQ(o.state[slot], 0);
    EXPECT_TRUE(testing::ScreenBlank());
  }
}

}  // namespace
}  // namespace nd
