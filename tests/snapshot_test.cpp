// Snapshots: saved at a moment inside every tick of every regression game, the run eight ticks
// on must come out the same after loading, whatever ran in between; and the state hash.
#include "machine/snapshot.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/state_json.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/boot.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::machine {
namespace {

using host::TickTime;
using pc::PC;

const std::string kDir = std::string(ND_SOURCE_DIR) + "/tests/regression/";

constexpr uint64_t kAhead = 8;

// What a run shows from outside: the whole game state, the screen, the speaker's writes since
// the moment saved, the time, the ticks and the keys delivered.
struct Fingerprint {
  GameState game;
  std::vector<uint8_t> video;
  std::vector<pc::SpeakerEvent> speaker;
  uint64_t now, ticks, hash;
  size_t keysDelivered;
  pc::RunState state;
};

Fingerprint Take() {
  return {g,
          std::vector<uint8_t>(PC.video.begin(), PC.video.end()),
          PC.speakerEvents,
          PC.Now(),
          PC.TimerInterrupts(),
          StateHash(),
          PC.deliveredKeys.size(),
          PC.State()};
}

// Each field on its own line of the failure, so a field the snapshot misses names itself.
void ExpectSame(const Fingerprint& a, const Fingerprint& b, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.now, b.now);
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.keysDelivered, b.keysDelivered);
  EXPECT_EQ(0, std::memcmp(&a.game.ObjectTable, &b.game.ObjectTable, sizeof a.game.ObjectTable));
  EXPECT_EQ(0, std::memcmp(&a.game.ParticlePool, &b.game.ParticlePool, sizeof a.game.ParticlePool));
  EXPECT_EQ(a.game.tick, b.game.tick);
  EXPECT_EQ(a.game.paused, b.game.paused);
  EXPECT_EQ(a.game.scoreLeft, b.game.scoreLeft);
  EXPECT_EQ(a.game.scoreRight, b.game.scoreRight);
  EXPECT_TRUE(a.video == b.video) << "the screen differs";
  ASSERT_EQ(a.speaker.size(), b.speaker.size());
  for (size_t i = 0; i < a.speaker.size(); ++i) {
    EXPECT_EQ(a.speaker[i].time, b.speaker[i].time) << "speaker write " << i;
    EXPECT_EQ(a.speaker[i].value, b.speaker[i].value) << "speaker write " << i;
  }
  EXPECT_EQ(a.hash, b.hash);
}

// Feeds a replay's keys to the machine as a host does, just before the time they are due, so
// that other keys can be put in between.
class Feed {
 public:
  explicit Feed(const std::vector<pc::KeyByte>& keys) : keys_(keys) {}
  void RunUntil(uint64_t time) {
    for (; next < keys_.size() && keys_[next].time <= time; ++next) {
      PC.QueueKey(keys_[next].time, keys_[next].byte);
    }
    PC.RunUntil(time);
  }
  size_t next = 0;  // the first key not yet given to the machine

 private:
  const std::vector<pc::KeyByte>& keys_;
};

// Other keys for the branch: the pause on and off, a ship's controls, a game started or left,
// the sound switched, the options flipped. Make and break codes, at ticks from the moment saved.
struct BranchKey {
  uint64_t tick;
  uint8_t byte;
};
const std::vector<std::vector<BranchKey>> kBranches = {
    {{0, 0x41}, {1, 0xC1}},                        // F7: pause
    {{0, 0x41}, {2, 0xC1}, {4, 0x41}, {5, 0xC1}},  // F7 twice: pause and resume
    {{0, 0x1F}, {0, 0x10}, {3, 0x9F}, {4, 0x90}},  // left impulse and phasers
    {{0, 0x4C}, {1, 0x49}, {2, 0x50}, {5, 0xCC}, {6, 0xC9}, {6, 0xD0}},  // right: drive, photon,
                                                                         // jump
    {{0, 0x3C}, {2, 0xBC}},                                              // F2: a new game
    {{0, 0x3B}, {1, 0xBB}},                        // F1: back to the title (or quit)
    {{0, 0x42}, {1, 0xC2}, {1, 0x3D}, {2, 0xBD}},  // F8 sound, F3 a robot
    {{0, 0x2D}, {0, 0x11}, {1, 0xAD}, {7, 0x91}},  // left: hyperspace and cloak
};

class SnapshotEveryTick : public ::testing::TestWithParam<const char*> {};

TEST_P(SnapshotEveryTick, LoadingGivesTheSameRunWhateverRanBetween) {
  const std::string name = GetParam();
  const host::Replay replay = host::LoadReplay(kDir + name + ".replay");
  ASSERT_TRUE(replay.endTick);
  const uint64_t end = *replay.endTick;
  Boot({replay.seed, true});
  PC.recordKeys = true;
  Feed feed(replay.keys);
  Snapshot moment;
  int branch = 0;
  for (uint64_t t = 0; t + kAhead <= end; ++t) {
    // A different moment inside each tick, its start included.
    const uint64_t at = TickTime(t, t * 2'654'435'761u % kGameTimerDivisor);
    feed.RunUntil(at);
    PC.speakerEvents.clear();
    const size_t fed = feed.next;
    const uint64_t savedHash = StateHash();
    Save(moment);

    feed.RunUntil(TickTime(t + kAhead));
    const Fingerprint first = Take();
    Load(moment);
    feed.next = fed;
    ASSERT_EQ(StateHash(), savedHash) << name << " tick " << t << ": the load did not go back";
    ASSERT_TRUE(PC.speakerEvents.empty());

    if (t % 4 == 0) {  // a branch with other keys, then back again
      for (const BranchKey& k : kBranches[branch++ % kBranches.size()]) {
        PC.QueueKey(at + TickTime(k.tick), k.byte);
      }
      PC.RunUntil(TickTime(t + kAhead));
      Load(moment);
    }

    feed.RunUntil(TickTime(t + kAhead));
    ExpectSame(first, Take(), name + " tick " + std::to_string(t));
    if (::testing::Test::HasFailure()) return;
    Load(moment);
    feed.next = fed;
  }
  feed.RunUntil(TickTime(end));

  // After every load and branch, the game still ends where its stored state says.
  std::ifstream in(kDir + name + ".state.json");
  ASSERT_TRUE(in) << name << ".state.json";
  nlohmann::json stored = nlohmann::json::parse(in);
  EXPECT_EQ(stored, nlohmann::json::parse(host::StateJson().dump()));
}

INSTANTIATE_TEST_SUITE_P(Games, SnapshotEveryTick,
                         ::testing::Values("robot_duel", "two_players", "attract_options"));

}  // namespace
}  // namespace nd::machine
