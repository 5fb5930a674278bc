// The networked game against a scripted peer that promises no keys and, until it reports its
// state hash of one tick, says it has none yet (tick 0, hash 0), which is no claim to compare:
// the right hash lets the game go on, a wrong one stops it as a desync that names the tick and
// tells the peer this side's hash, and a peer's own desync report stops it too.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "host/net/net_game.hpp"
#include "host/net/packet_codec.hpp"
#include "host/net/rollback.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::net {
namespace {

using Steady = std::chrono::steady_clock;

constexpr uint32_t kSeed = 4242;
constexpr uint64_t kHashTick = 20;

// The right ship's side of the game: no keys, a horizon that follows the clock, and the hash
// it claims for kHashTick once that tick is behind it.
class ScriptedPeer : public Datagram {
 public:
  ScriptedPeer(Steady::time_point start, uint64_t claimedHash, bool reportDesync)
      : start_(start), claimedHash_(claimedHash), reportDesync_(reportDesync) {}

  DatagramEvent Poll(int timeoutMs) override {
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
    return true;
  }
  void Flush() override {}
  void Close(int) override {}
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return 0; }

  std::optional<Desync> told;  // what this side reported

 private:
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
};

class NoKeys : public KeySource {
 public:
  void Pull(uint64_t, OwnKeys&) override {}
};

// The hash of kHashTick in a game where nobody presses anything.
uint64_t TrueHash() {
  Rollback straight(kSeed);
  straight.Promise(Side::Left, host::TickTime(kHashTick + 4));
  straight.Promise(Side::Right, host::TickTime(kHashTick + 4));
  straight.AdvanceTo(host::TickTime(kHashTick + 3));
  std::optional<uint64_t> hash = straight.HashAt(kHashTick);
  EXPECT_TRUE(hash.has_value());
  return hash.value_or(0);
}

struct Played {
  GameResult result;
  std::optional<Desync> told;
};

Played Play(uint64_t claimedHash, bool reportDesync) {
  Agreement a;
  a.seed = kSeed;
  a.mySide = Side::Left;
  a.start = Steady::now();
  ScriptedPeer peer(a.start, claimedHash, reportDesync);
  NoKeys keys;
  Rollback timeline(a.seed);
  GameHooks hooks;
  // Well past the tick compared, or given up on.
  hooks.quit = [&] {
    return Steady::now() - a.start > std::chrono::seconds(10) ||
           timeline.NewestConfirmedTick() > kHashTick + 30;
  };
  GameResult r = PlayNetGame(peer, a, keys, timeline, hooks);
  return {r, peer.told};
}

TEST(NetDesync, TheRightHashPlaysOn) {
  const Played p = Play(TrueHash(), false);
  EXPECT_EQ(p.result.end, GameEnd::Quit) << p.result.message;
  EXPECT_GT(p.result.finalTick, kHashTick + 30);
  EXPECT_GE(p.result.figures.hashChecks, 1u);
  EXPECT_FALSE(p.told.has_value());
}

TEST(NetDesync, AWrongHashStopsTheGameAtItsTick) {
  const uint64_t truth = TrueHash();
  const Played p = Play(truth ^ 0x5A5A, false);
  ASSERT_EQ(p.result.end, GameEnd::Desync) << p.result.message;
  EXPECT_EQ(p.result.desyncTick, kHashTick);
  EXPECT_NE(p.result.message.find("disagree at tick 20"), std::string::npos) << p.result.message;
  ASSERT_TRUE(p.told.has_value()) << "the peer is told";
  EXPECT_EQ(p.told->tick, kHashTick);
  EXPECT_EQ(p.told->hash, truth) << "with this side's hash";
}

TEST(NetDesync, ThePeersReportStopsTheGame) {
  const Played p = Play(0x1234, true);
  ASSERT_EQ(p.result.end, GameEnd::Desync) << p.result.message;
  EXPECT_EQ(p.result.desyncTick, kHashTick);
  EXPECT_NE(p.result.message.find("0000000000001234"), std::string::npos) << p.result.message;
  EXPECT_FALSE(p.told.has_value()) << "nothing to tell back";
}

}  // namespace
}  // namespace nd::net
