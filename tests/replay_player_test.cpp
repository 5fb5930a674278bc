// The replay player: whatever way a moment is reached (played on, gone back to, stepped to,
// built ahead of), it is the moment a straight run of the replay reaches at that time.
#include "host/replay/replay_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "host/headless/session.hpp"
#include "host/replay/replay_file.hpp"
#include "machine/snapshot.hpp"
#include "pc/pc.hpp"

namespace nd::host {
namespace {

using pc::PC;

const std::string kDir = std::string(ND_SOURCE_DIR) + "/tests/regression/";

struct Moment {
  uint64_t tick;
  uint64_t hash;
  std::array<uint8_t, pc::kVideoBytes> video;
};

uint64_t Length(const Replay& r) {
  return r.endTick ? *r.endTick : TicksToLastKey(r);
}

// The moments a straight headless run of `replay` reaches at `ticks`.
std::vector<Moment> StraightRun(const Replay& replay, std::vector<uint64_t> ticks) {
  std::sort(ticks.begin(), ticks.end());
  SessionConfig config;
  config.seed = replay.seed;
  config.keys = replay.keys;
  Session session(config);
  std::vector<Moment> out;
  for (uint64_t t : ticks) {
    session.RunToTick(t);
    out.push_back({t, machine::StateHash(), PC.video});
  }
  return out;
}

void ExpectAt(const Moment& m, const char* how) {
  SCOPED_TRACE(std::string(how) + " to tick " + std::to_string(m.tick));
  EXPECT_EQ(PC.Now(), TickTime(m.tick));
  EXPECT_EQ(machine::StateHash(), m.hash);
  EXPECT_TRUE(PC.video == m.video);
}

class PlayerOnRegressionGame : public ::testing::TestWithParam<const char*> {};

TEST_P(PlayerOnRegressionGame, EverySeekShowsTheStraightRunsMoment) {
  const Replay replay = LoadReplay(kDir + GetParam() + ".replay");
  const uint64_t length = Length(replay);
  std::mt19937_64 random(20'261'219);
  std::vector<uint64_t> targets = {0, 1, length - 1, length};
  for (int i = 0; i < 40; ++i) {
    const uint64_t t = 1 + random() % length;
    targets.insert(targets.end(), {t, t - 1});  // and the step back from it
  }
  const std::vector<Moment> straight = StraightRun(replay, targets);

  ReplayPlayer player(replay);
  EXPECT_EQ(player.EndTime(), TickTime(length));
  // Forward and back in a random order: far jumps, short ones, the same moment twice.
  std::vector<size_t> order(straight.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (size_t i : order) {
    player.Seek(TickTime(straight[i].tick));
    ExpectAt(straight[i], "a seek");
    // One tick back, as a paused player steps.
    if (i > 0 && straight[i - 1].tick + 1 == straight[i].tick) {
      EXPECT_TRUE(player.Seek(TickTime(straight[i - 1].tick)));
      ExpectAt(straight[i - 1], "a step back");
    }
  }
  // Past the end is the end.
  player.Seek(TickTime(length + 500));
  ExpectAt(straight.back(), "a seek past the end");
}

TEST_P(PlayerOnRegressionGame, StepsBackAndBuildsAheadWithoutChangingWhatIsShown) {
  const Replay replay = LoadReplay(kDir + GetParam() + ".replay");
  const uint64_t length = Length(replay);
  const uint64_t middle = length / 2;
  std::vector<uint64_t> ticks;
  for (uint64_t t = middle - 70; t <= middle; ++t) ticks.push_back(t);
  const std::vector<Moment> straight = StraightRun(replay, ticks);

  ReplayPlayer player(replay);
  // Played on in uneven slices, then built ahead from the middle: the moment shown stays.
  for (uint64_t t = 0; t < TickTime(middle); t += 7'919) player.RunUntil(t);
  player.RunUntil(TickTime(middle));
  ExpectAt(straight.back(), "playing");
  const size_t before = player.Frames().Count();
  player.Seek(TickTime(middle / 3));
  while (player.BuildAhead(50)) {
  }
  EXPECT_GT(player.Frames().Count(), before);
  // They reach as far as there is another keyframe's spacing left.
  EXPECT_GT(TickTime(player.Frames().Last()->tick + player.Frames().SpacingTicks()),
            player.EndTime());
  player.Seek(TickTime(middle));
  ExpectAt(straight.back(), "a seek after building ahead");
  // Every tick back from the middle, one at a time, across a keyframe.
  for (size_t i = straight.size() - 1; i-- > 0;) {
    player.Seek(TickTime(straight[i].tick));
    ExpectAt(straight[i], "a step back");
  }
}

INSTANTIATE_TEST_SUITE_P(Games, PlayerOnRegressionGame,
                         ::testing::Values("robot_duel", "two_players", "attract_options"));

TEST(ReplayPlayer, TheKeysDeliveredSoFarReplayToTheMomentShownAndOnWithNewKeys) {
  const Replay replay = LoadReplay(kDir + "two_players.replay");
  const uint64_t tick = 431;
  const uint64_t later = 520;
  ReplayPlayer player(replay);
  // There by way of a jump beyond it and back, as a player would come to it.
  player.Seek(TickTime(600));
  player.Seek(TickTime(tick));
  const uint64_t hash = machine::StateHash();
  const std::vector<pc::KeyByte> delivered = player.DeliveredSoFar();
  EXPECT_GT(delivered.size(), 0u);
  for (const pc::KeyByte& k : delivered) EXPECT_LE(k.time, TickTime(tick));
  // Taken over: new keys (the left ship's torpedo), and the machine records what it delivers.
  player.TakeOver();
  PC.QueueKey(TickTime(tick + 5), 0x12);
  PC.QueueKey(TickTime(tick + 9), 0x92);
  PC.RunUntil(TickTime(later));
  const uint64_t laterHash = machine::StateHash();
  const std::vector<pc::KeyByte> added = PC.deliveredKeys;
  // Only the new keys: none of the replay's own in that stretch is fed any more.
  EXPECT_TRUE(std::any_of(replay.keys.begin(), replay.keys.end(), [&](const pc::KeyByte& k) {
    return k.time > TickTime(tick) && k.time <= TickTime(later);
  }));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].byte, 0x12);
  EXPECT_EQ(added[1].byte, 0x92);

  Replay taken;
  taken.seed = replay.seed;
  taken.keys = delivered;
  const std::vector<Moment> there = StraightRun(taken, {tick});
  EXPECT_EQ(there[0].hash, hash);
  taken.keys.insert(taken.keys.end(), added.begin(), added.end());
  const std::vector<Moment> on = StraightRun(taken, {later});
  EXPECT_EQ(on[0].hash, laterHash);
}

TEST(ReplayPlayer, KeyframesStayWithinTheirBudgetByThinningOut) {
  const Replay replay = LoadReplay(kDir + "attract_options.replay");
  const uint64_t length = Length(replay);
  std::vector<uint64_t> ticks = {length / 4, length / 2, length - 3};
  const std::vector<Moment> straight = StraightRun(replay, ticks);
  // Room for about eight keyframes of this game.
  ReplayPlayer probe(replay);
  probe.RunUntil(TickTime(length));
  const size_t each = probe.Frames().Bytes() / probe.Frames().Count();
  const size_t unthinned = probe.Frames().Count();

  ReplayPlayer player(replay, each * 8);
  player.RunUntil(TickTime(length));
  const Keyframes& frames = player.Frames();
  EXPECT_LE(frames.Bytes(), frames.BudgetBytes());
  EXPECT_LE(frames.Count(), 9u);
  EXPECT_GE(frames.SpacingTicks(), Keyframes::kFirstSpacingTicks * 4);
  EXPECT_LT(frames.Count(), unthinned);
  // Every one on the spacing, the first at the start.
  EXPECT_EQ(frames.AtOrBefore(0)->tick, 0u);
  for (uint64_t t = 0; t <= length; t += 13) {
    const Keyframe* k = frames.AtOrBefore(t);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->tick % frames.SpacingTicks(), 0u);
    EXPECT_LE(k->tick, t);
    EXPECT_LT(t - k->tick, frames.SpacingTicks());
  }
  for (size_t i = straight.size(); i-- > 0;) {
    player.Seek(TickTime(straight[i].tick));
    ExpectAt(straight[i], "a seek among thinned keyframes");
  }
}

}  // namespace
}  // namespace nd::host
