// The networked game against a scripted peer that promises no keys and, until it reports its
// state hash of one tick, says it has none yet (tick 0, hash 0), which is no claim to compare:
// the right hash lets the game go on, a wrong one stops it as a desync that names the tick and
// tells the peer this side's hash, and a peer's own desync report stops it too. After the stop
// the two tell each other their hashes and their state at the first tick they disagree at,
// and this side names the fields that differ there.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "host/common/state_json.hpp"
#include "host/net/desync_fields.hpp"
#include "host/net/net_game.hpp"
#include "host/net/net_game_report.hpp"
#include "host/net/packet_codec.hpp"
#include "host/net/rollback.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::net {
namespace {

using Steady = std::chrono::steady_clock;

constexpr uint32_t kSeed = 4242;
constexpr uint64_t kHashTick = 20;
constexpr uint64_t kWrongFrom = 15;  // the peer's first tick that went wrong

// What the peer sends when asked after a desync: its hashes of ticks 0 to kHashTick and its
// state at kWrongFrom.
struct PeerAccount {
  std::vector<uint8_t> hashes;
  std::string state;
  bool answers = true;  // false: a peer that stopped without a word
};

// The right ship's side of the game: no keys, a horizon that follows the clock, and the hash
// it claims for kHashTick once that tick is behind it.
class ScriptedPeer : public Datagram {
 public:
  ScriptedPeer(Steady::time_point start, uint64_t claimedHash, bool reportDesync,
               PeerAccount account)
      : start_(start),
        claimedHash_(claimedHash),
        reportDesync_(reportDesync),
        account_(std::move(account)) {}

  DatagramEvent Poll(int timeoutMs) override {
    if (!answers_.empty()) {
      DatagramEvent e = Received(std::move(answers_.front()));
      answers_.erase(answers_.begin());
      return e;
    }
    if (timeoutMs == 0) return {};  // one packet for each step of the game
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    const uint64_t now = Virtual();
    const bool past = now > host::TickTime(kHashTick + 2);
    if (past && reportDesync_) return Received(Encode(Desync{kHashTick, claimedHash_}));
    Input p;
    p.side = Side::Right;
    p.horizon = p.sentAt = now;
    if (past) {
      p.hashTick = kHashTick;
      p.hash = claimedHash_;
    }
    return Received(Encode(p));
  }
  bool Send(const std::vector<uint8_t>& message, bool) override {
    Decoded d = Decode(message.data(), message.size());
    if (d.ok && std::holds_alternative<Desync>(d.message)) told = std::get<Desync>(d.message);
    if (d.ok && std::holds_alternative<Report>(d.message)) Answer(std::get<Report>(d.message));
    return true;
  }
  void Flush() override {}
  void Close(int) override {}
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return 0; }

  std::optional<Desync> told;  // what this side reported
  ReportWhole toldHashes, toldState;

 private:
  // Asked with this side's hashes, the peer sends its own and its state where it went wrong.
  void Answer(const Report& r) {
    if (r.part == ReportPart::State) {
      toldState.Take(r);
      return;
    }
    const bool first = !toldHashes.Complete();
    toldHashes.Take(r);
    if (!first || !toldHashes.Complete() || !account_.answers) return;
    const std::vector<uint8_t> state(account_.state.begin(), account_.state.end());
    for (const Report& p : Pieces(ReportPart::Hashes, 0, account_.hashes))
      answers_.push_back(Encode(p));
    for (const Report& p : Pieces(ReportPart::State, kWrongFrom, state))
      answers_.push_back(Encode(p));
  }

  uint64_t Virtual() const {
    return static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start_)
                   .count()) *
           pc::kPitHz / 1'000'000;
  }
  static DatagramEvent Received(std::vector<uint8_t> data) {
    return {DatagramEvent::Type::Received, std::move(data)};
  }

  Steady::time_point start_;
  uint64_t claimedHash_;
  bool reportDesync_;
  PeerAccount account_;
  std::vector<std::vector<uint8_t>> answers_;
};

class NoKeys : public KeySource {
 public:
  void Pull(uint64_t, OwnKeys&) override {}
};

// A game where nobody presses anything: the hash of kHashTick, and the peer's account of it
// when it went wrong from kWrongFrom on: other hashes from there, and a state there with the
// left score and the second object's x changed.
struct Truth {
  uint64_t hash = 0;
  PeerAccount wrongAccount;
  nlohmann::ordered_json stateAtWrong;
};

Truth TheTruth() {
  Rollback straight(kSeed);
  straight.Promise(Side::Left, host::TickTime(kHashTick + 4));
  straight.Promise(Side::Right, host::TickTime(kHashTick + 4));
  straight.AdvanceTo(host::TickTime(kHashTick + 3));
  Truth t;
  std::optional<uint64_t> hash = straight.HashAt(kHashTick);
  EXPECT_TRUE(hash.has_value());
  t.hash = hash.value_or(0);
  for (uint64_t tick = 0; tick <= kHashTick; ++tick) {
    uint64_t h = straight.HashAt(tick).value_or(0);
    if (tick >= kWrongFrom) h ^= 0x5A5A;
    for (int b = 0; b < 8; ++b) t.wrongAccount.hashes.push_back(static_cast<uint8_t>(h >> (8 * b)));
  }
  EXPECT_TRUE(straight.Show(kWrongFrom));
  t.stateAtWrong = host::StateJson();
  nlohmann::ordered_json wrong = t.stateAtWrong;
  wrong["scoreLeft"] = 7;
  wrong["ObjectTable"][1]["x"] = wrong["ObjectTable"][1]["x"].get<int>() + 1;
  t.wrongAccount.state = wrong.dump();
  return t;
}

uint64_t TrueHash() {
  return TheTruth().hash;
}

struct Played {
  GameResult result;
  std::optional<Desync> told;
  std::string toldState;  // this side's state in its report
};

Played Play(uint64_t claimedHash, bool reportDesync, PeerAccount account = {}) {
  Agreement a;
  a.seed = kSeed;
  a.mySide = Side::Left;
  a.start = Steady::now();
  ScriptedPeer peer(a.start, claimedHash, reportDesync, std::move(account));
  NoKeys keys;
  Rollback timeline(a.seed);
  GameHooks hooks;
  // Well past the tick compared, or given up on.
  hooks.quit = [&] {
    return Steady::now() - a.start > std::chrono::seconds(10) ||
           timeline.NewestConfirmedTick() > kHashTick + 30;
  };
  hooks.silenceLimit = std::chrono::milliseconds(1'000);  // also how long a report may take
  GameResult r = PlayNetGame(peer, a, keys, timeline, hooks);
  const std::vector<uint8_t>& state = peer.toldState.Bytes();
  return {r, peer.told, std::string(state.begin(), state.end())};
}

TEST(NetDesync, TheRightHashPlaysOn) {
  const Played p = Play(TrueHash(), false);
  EXPECT_EQ(p.result.end, GameEnd::Quit) << p.result.message;
  EXPECT_GT(p.result.finalTick, kHashTick + 30);
  EXPECT_GE(p.result.figures.hashChecks, 1u);
  EXPECT_FALSE(p.told.has_value());
  EXPECT_TRUE(p.result.desyncReport.empty());
}

TEST(NetDesync, AWrongHashStopsTheGameAtItsTick) {
  const Truth truth = TheTruth();
  const Played p = Play(truth.hash ^ 0x5A5A, false, truth.wrongAccount);
  ASSERT_EQ(p.result.end, GameEnd::Desync) << p.result.message;
  EXPECT_EQ(p.result.desyncTick, kHashTick);
  EXPECT_NE(p.result.message.find("disagree at tick 20"), std::string::npos) << p.result.message;
  ASSERT_TRUE(p.told.has_value()) << "the peer is told";
  EXPECT_EQ(p.told->tick, kHashTick);
  EXPECT_EQ(p.told->hash, truth.hash) << "with this side's hash";
}

TEST(NetDesync, ThePeersReportStopsTheGame) {
  const Played p = Play(0x1234, true, TheTruth().wrongAccount);
  ASSERT_EQ(p.result.end, GameEnd::Desync) << p.result.message;
  EXPECT_EQ(p.result.desyncTick, kHashTick);
  EXPECT_NE(p.result.message.find("0000000000001234"), std::string::npos) << p.result.message;
  EXPECT_FALSE(p.told.has_value()) << "nothing to tell back";
}

// Whichever side found it, the report names the first tick that went wrong and exactly the
// fields that differ there, and the peer is sent this side's state of that tick.
TEST(NetDesync, TheReportNamesTheFirstWrongTickAndTheFieldsThatDiffer) {
  const Truth truth = TheTruth();
  const int x = truth.stateAtWrong["ObjectTable"][1]["x"].get<int>();
  const std::string expected =
      "the two machines first disagree at tick 15 (found at tick 20); the state's fields that "
      "differ there:\n  scoreLeft: here 0, there 7\n  ObjectTable[1].x: here " +
      std::to_string(x) + ", there " + std::to_string(x + 1) + "\n";
  for (bool peerFoundIt : {false, true}) {
    const Played p = Play(truth.hash ^ 0x5A5A, peerFoundIt, truth.wrongAccount);
    ASSERT_EQ(p.result.end, GameEnd::Desync) << peerFoundIt;
    EXPECT_EQ(p.result.desyncReport, expected) << peerFoundIt;
    EXPECT_EQ(nlohmann::ordered_json::parse(p.toldState, nullptr, false), truth.stateAtWrong)
        << peerFoundIt;
  }
}

TEST(NetDesync, APeerThatTellsNothingLeavesAReportThatSaysSo) {
  PeerAccount silent;
  silent.answers = false;
  const Played p = Play(TrueHash() ^ 0x5A5A, false, silent);
  ASSERT_EQ(p.result.end, GameEnd::Desync);
  EXPECT_NE(p.result.desyncReport.find("the other machine's hashes did not arrive"),
            std::string::npos)
      << p.result.desyncReport;
}

TEST(DesyncReport, TheFirstDisagreementIsTheSameFromEitherSide) {
  auto list = [](std::vector<uint64_t> hashes) {
    std::vector<uint8_t> out;
    for (uint64_t h : hashes) {
      for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(h >> (8 * b)));
    }
    return out;
  };
  const struct {
    uint64_t firstA;
    std::vector<uint64_t> a;
    uint64_t firstB;
    std::vector<uint64_t> b;
    uint64_t expected;
  } cases[] = {
      {10, {1, 2, 3, 4}, 10, {1, 2, 9, 9}, 12},
      {10, {1, 2, 3, 4}, 12, {3, 9}, 13},        // only the ticks both hold count
      {10, {1, 2, 3, 4}, 10, {1, 2, 3, 4}, 99},  // none: the fallback
      {10, {1, 2}, 20, {1, 2}, 99},              // nothing in common
      {0, {7, 8, 0}, 0, {7, 8, 0x100}, 2},       // one byte of eight differs
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstDisagreement(c.firstA, list(c.a), c.firstB, list(c.b), 99), c.expected);
    EXPECT_EQ(FirstDisagreement(c.firstB, list(c.b), c.firstA, list(c.a), 99), c.expected);
  }
}

TEST(DesyncReport, FieldsAreNamedByTheirPath) {
  const auto here = nlohmann::ordered_json::parse(
      R"({"stateHash":"1","tick":5,"Random":{"r1":1,"r2":2},"Table":[{"x":1},{"x":2}],"a":1})");
  const auto there = nlohmann::ordered_json::parse(
      R"({"stateHash":"2","tick":5,"Random":{"r1":1,"r2":3},"Table":[{"x":1},{"x":4},{"x":5}],"b":2})");
  const std::vector<std::string> expected = {
      "Random.r2: here 2, there 3", "Table[1].x: here 2, there 4",
      "Table[2]: missing here, there {\"x\":5}", "a: here 1, missing there",
      "b: missing here, there 2"};
  EXPECT_EQ(DifferingFields(here, there), expected);
  EXPECT_TRUE(DifferingFields(here, here).empty());
}

TEST(DesyncReport, PiecesComeBackTogetherInAnyOrder) {
  std::vector<uint8_t> whole(3 * kMaxReportPieceBytes + 10);
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<uint8_t>(i * 31);
  std::vector<Report> pieces = Pieces(ReportPart::State, 9, whole);
  ASSERT_EQ(pieces.size(), 4u);
  ReportWhole back;
  for (size_t i : {3, 1, 1, 0}) EXPECT_TRUE(back.Take(pieces[i]));
  EXPECT_FALSE(back.Complete()) << "one piece still missing";
  Report other = pieces[2];
  other.tick = 10;
  EXPECT_FALSE(back.Take(other)) << "a piece of another tick";
  EXPECT_TRUE(back.Take(pieces[2]));
  ASSERT_TRUE(back.Complete());
  EXPECT_EQ(back.Bytes(), whole);
  EXPECT_EQ(back.Tick(), 9u);

  ReportWhole empty;
  EXPECT_TRUE(empty.Take(Pieces(ReportPart::Hashes, 0, {}).at(0)));
  EXPECT_TRUE(empty.Complete());
}

}  // namespace
}  // namespace nd::net
