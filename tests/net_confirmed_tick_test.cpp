// The newest confirmed tick of the shared timeline, for a late key one cycle before a tick
// boundary, exactly on it and one cycle after it: a boundary is final once every key at or
// before it is known, so its published hash never changes again, while the boundary a late key
// can still reach is not yet published as final.
#include <gtest/gtest.h>

#include <string>

#include "host/net/rollback.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::net {
namespace {

using host::TickTime;

constexpr uint64_t kBoundary = 100;
constexpr uint8_t kRightKey = 0x48;  // a key of the right side, pressed

TEST(ConfirmedTick, ALateKeyNeverChangesAHashPublishedAsFinal) {
  struct Case {
    const char* what;
    uint64_t keyTime;
    uint64_t newestConfirmed;  // while the key is still on its way
  };
  const Case cases[] = {
      {"one cycle before the boundary", TickTime(kBoundary) - 1, kBoundary - 1},
      {"on the boundary", TickTime(kBoundary), kBoundary - 1},  // a key there is run before it
      {"one cycle after the boundary", TickTime(kBoundary) + 1, kBoundary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rollback tl(5);
    tl.Promise(Side::Left, TickTime(kBoundary + 50));
    tl.Promise(Side::Right, c.keyTime);  // nothing of the right side before the key
    tl.AdvanceTo(TickTime(kBoundary + 20));
    ASSERT_EQ(tl.NewestConfirmedTick(), c.newestConfirmed);
    const std::optional<uint64_t> published = tl.HashAt(c.newestConfirmed);
    const std::optional<uint64_t> guessed = tl.HashAt(c.newestConfirmed + 1);
    ASSERT_TRUE(published && guessed);

    tl.Add(Side::Right, {c.keyTime, kRightKey});
    tl.Promise(Side::Right, TickTime(kBoundary + 50));
    tl.AdvanceTo(TickTime(kBoundary + 20));
    EXPECT_EQ(tl.Stats().rollbacks, 1u);
    EXPECT_EQ(tl.HashAt(c.newestConfirmed), published) << "the final hash changed";
    // The key lands in the very next boundary: confirming it earlier would have been wrong.
    EXPECT_NE(tl.HashAt(c.newestConfirmed + 1), guessed);
    EXPECT_EQ(tl.NewestConfirmedTick(), kBoundary + 20) << "as far as the timeline has run";
  }
}

// Nothing is confirmed beyond what has been run, and nothing at all before either side spoke.
TEST(ConfirmedTick, FollowsTheSlowerSideAndTheLiveTimeline) {
  Rollback tl(5);
  EXPECT_EQ(tl.NewestConfirmedTick(), 0u);
  tl.Promise(Side::Left, TickTime(40) + 1);
  EXPECT_EQ(tl.NewestConfirmedTick(), 0u) << "the right side has said nothing";
  tl.Promise(Side::Right, TickTime(30) + 1);
  tl.AdvanceTo(TickTime(20));
  EXPECT_EQ(tl.NewestConfirmedTick(), 20u) << "not beyond the live timeline";
  tl.AdvanceTo(TickTime(35));
  EXPECT_EQ(tl.NewestConfirmedTick(), 30u) << "not beyond the slower side";
  tl.Promise(Side::Right, TickTime(33));
  EXPECT_EQ(tl.NewestConfirmedTick(), 32u);
}

}  // namespace
}  // namespace nd::net
