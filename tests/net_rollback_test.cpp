// The shared timeline: keys of the other side arriving late (so the timeline goes back and runs
// again) must end in exactly the state of one straight run of the merged keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/session.hpp"
#include "host/net/key_sides.hpp"
#include "host/net/rollback.hpp"
#include "host/replay/replay_file.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/snapshot.hpp"

namespace nd::net {
namespace {

using host::TickTime;

// Copies of the outcome. The machine is global state that the next run overwrites, so a reference
// into it would end up comparing that run with itself.
struct Straight {
  uint64_t hash;
  std::array<uint8_t, pc::kVideoBytes> video;
};

// The reference result: one session that knows all keys from the start and so never has to go
// back.
Straight RunStraight(const host::Replay& r, uint64_t ticks) {
  host::SessionConfig c;
  c.seed = r.seed;
  c.keys = r.keys;
  host::Session s(c);
  s.RunToTick(ticks);
  return {machine::StateHash(), pc::PC.video};
}

// Plays the replay with the left side's keys on time and the right side's `lag` ticks late,
// one AdvanceTo per tick as a peer would.
void PlayLagged(Rollback& tl, const host::Replay& r, uint64_t ticks, uint64_t lag) {
  std::vector<pc::KeyByte> left, right;
  // Keys that both sides may send, such as the F keys, go to the left; the right gets whatever the
  // left may not send.
  for (const pc::KeyByte& k : r.keys) (KeyAllowed(Side::Left, k.byte) ? left : right).push_back(k);
  size_t l = 0, rr = 0;
  for (uint64_t t = 0; t <= ticks; ++t) {
    // Everything before the start of the next tick is handed over, so tick t is complete for the
    // left side before it is run.
    const uint64_t own = TickTime(t + 1);
    for (; l < left.size() && left[l].time < own; ++l) tl.Add(Side::Left, left[l]);
    tl.Promise(Side::Left, own);
    // With a lag of 3, at t = 5 the right side is known up to tick 3. The comparison keeps the
    // unsigned subtraction from wrapping during the first ticks, when nothing is promised yet.
    const uint64_t theirs = t + 1 > lag ? TickTime(t + 1 - lag) : 0;
    for (; rr < right.size() && right[rr].time < theirs; ++rr) tl.Add(Side::Right, right[rr]);
    tl.Promise(Side::Right, theirs);
    tl.AdvanceTo(TickTime(t));
  }
  // The loop ends with the right side's last ticks still open. They are delivered here, and
  // advancing to the same moment again lets those late keys take effect.
  for (; rr < right.size(); ++rr) tl.Add(Side::Right, right[rr]);
  tl.Promise(Side::Right, TickTime(ticks + 1));
  tl.AdvanceTo(TickTime(ticks));
}

class LaggedKeys : public ::testing::TestWithParam<uint64_t> {};

TEST_P(LaggedKeys, EndInTheStateOfTheStraightRun) {
  const host::Replay r =
      host::LoadReplay(std::string(ND_SOURCE_DIR) + "/tests/regression/two_players.replay");
  // The replay has to record its end tick, because it is read without a check.
  const uint64_t ticks = *r.endTick;
  const Straight straight = RunStraight(r, ticks);

  Rollback tl(r.seed);
  PlayLagged(tl, r, ticks, GetParam());
  EXPECT_EQ(tl.Now(), TickTime(ticks));
  EXPECT_EQ(machine::StateHash(), straight.hash);
  EXPECT_EQ(pc::PC.video, straight.video);
  std::vector<pc::KeyByte> merged = tl.MergedUntil(TickTime(ticks));
  // The loop below indexes both lists, so a difference in length has to stop the test here.
  ASSERT_EQ(merged.size(), r.keys.size());
  for (size_t i = 0; i < merged.size(); ++i) {
    EXPECT_EQ(merged[i].time, r.keys[i].time) << i;
    EXPECT_EQ(merged[i].byte, r.keys[i].byte) << i;
  }
  // Without lag each key arrives before its tick is run, so there is nothing to undo. Otherwise
  // the way back is at most one tick more than the lag: 4 for a lag of 3.
  if (GetParam() == 0) {
    EXPECT_EQ(tl.Stats().rollbacks, 0u);
  } else {
    EXPECT_GT(tl.Stats().rollbacks, 0u);
    EXPECT_LE(tl.Stats().deepest, GetParam() + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Lags, LaggedKeys, ::testing::Values(0, 1, 3, 12, 40));

TEST(Rollback, NeverRunsPastWhatTheRingCanUndo) {
  Rollback tl(1);
  tl.Promise(Side::Left, TickTime(10'000));
  tl.Promise(Side::Right, TickTime(5));  // the right side has said nothing beyond tick 5
  tl.AdvanceTo(TickTime(10'000));
  // The left side's promise reaches far ahead, but the right side's silence since tick 5 holds the
  // timeline at its limit.
  EXPECT_EQ(tl.Now(), tl.Limit());
  EXPECT_LT(tl.Now(), TickTime(4 + Rollback::kRingTicks));
  // A key at the oldest moment still open can still be taken back to.
  tl.Add(Side::Right, {TickTime(5), 0x48});
  tl.Promise(Side::Right, TickTime(6));
  tl.AdvanceTo(TickTime(10'000));
  EXPECT_EQ(tl.Stats().rollbacks, 1u);
}

TEST(Rollback, HashesOnlyTicksItHasRunAndStillHolds) {
  Rollback tl(7);
  tl.Promise(Side::Left, TickTime(400));
  tl.Promise(Side::Right, TickTime(400));
  tl.AdvanceTo(TickTime(300));
  // Both sides have promised up to tick 400, yet only ticks already run can count as confirmed.
  EXPECT_EQ(tl.NewestConfirmedTick(), 300u);
  EXPECT_TRUE(tl.HashAt(300).has_value());
  EXPECT_FALSE(tl.HashAt(301).has_value());                         // not run yet
  EXPECT_FALSE(tl.HashAt(300 - Rollback::kRingTicks).has_value());  // overwritten
  EXPECT_EQ(*tl.HashAt(300), machine::StateHash());
}

// The left side's keys are all known beforehand and the right side's come ten ticks late, so the
// timeline goes back over moments whose sound has already been taken.
TEST(Rollback, SoundAfterARollbackIsNeverHandedOutTwice) {
  const host::Replay r =
      host::LoadReplay(std::string(ND_SOURCE_DIR) + "/tests/regression/two_players.replay");
  Rollback tl(r.seed);
  std::vector<pc::SpeakerEvent> heard;
  std::vector<pc::KeyByte> right;
  for (const pc::KeyByte& k : r.keys) {
    if (KeyAllowed(Side::Left, k.byte)) {
      tl.Add(Side::Left, k);
    } else {
      right.push_back(k);
    }
  }
  tl.Promise(Side::Left, TickTime(*r.endTick + 1));
  size_t next = 0;
  for (uint64_t t = 0; t <= *r.endTick; ++t) {
    const uint64_t known = t > 10 ? TickTime(t - 10) : 0;
    for (; next < right.size() && right[next].time < known; ++next)
      tl.Add(Side::Right, right[next]);
    tl.Promise(Side::Right, known);
    tl.AdvanceTo(TickTime(t));
    // Sound is taken after every step; collecting it only at the end would not show a repeat
    // caused by going back.
    tl.TakeSound(heard);
  }
  // Without a rollback and some sound, the order check below would pass without proving anything.
  ASSERT_GT(tl.Stats().rollbacks, 0u);
  ASSERT_FALSE(heard.empty());
  for (size_t i = 1; i < heard.size(); ++i) {
    // An event handed out again after a rollback would be earlier than the last one heard. Equal
    // times are allowed.
    ASSERT_GE(heard[i].time, heard[i - 1].time) << "event " << i << " goes back in time";
  }
}

}  // namespace
}  // namespace nd::net
