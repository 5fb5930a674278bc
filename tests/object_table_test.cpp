// The object table's sets of slots by state.
#include "arena/object_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/game_fixture.hpp"

namespace nd {
namespace {

class SlotSetsTest : public testing::GameFixture {
 protected:
  // Bit s for each slot whose state passes `test`, one slot at a time.
  template <class Test>
  unsigned Expected(Test test) {
    unsigned slots = 0;
    for (int s = 0; s < kSlots; ++s) {
      if (test(o.state[s])) slots |= 1u << s;
    }
    return slots;
  }
  void ExpectBoth(const std::string& what) {
    unsigned inPlay = Expected([](int8_t v) { return v > 0; });
    EXPECT_EQ(SlotsInPlay(), inPlay) << what;
    EXPECT_EQ(SlotsFizzling(), Expected([](int8_t v) { return v < 0; })) << what;
    EXPECT_EQ(SideSlotsInPlay(0), inPlay & 0x00FFu) << what;
    EXPECT_EQ(SideSlotsInPlay(1), inPlay & 0xFF00u) << what;
  }
};

// Each edge value alone in every slot, among neighbours of every other edge value: nothing
// one byte holds may leak into the next.
TEST_F(SlotSetsTest, EachSlotCountsByItsOwnStateAlone) {
  const int8_t values[] = {-128, -127, -1, 0, 1, 64, 126, 127};
  for (int8_t around : values) {
    for (int8_t v : values) {
      for (int s = 0; s < kSlots; ++s) {
        for (int8_t& state : o.state) state = around;
        o.state[s] = v;
        ExpectBoth("state " + std::to_string(v) + " in slot " + std::to_string(s) + " among " +
                   std::to_string(around));
      }
    }
  }
}

TEST_F(SlotSetsTest, TheStartingTableHasBothShipsInPlayAndNothingFizzling) {
  o = ObjectTemplate;
  EXPECT_EQ(SlotsInPlay(), (1u << kLeftShip) | (1u << kRightShip));
  EXPECT_EQ(SlotsFizzling(), 0u);
  EXPECT_EQ(SideSlotsInPlay(1), 1u << kRightShip);
}

}  // namespace
}  // namespace nd
