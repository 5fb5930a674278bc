// How a networked game ends when the other side goes: a goodbye or a closed connection ends it
// at once as "the other player left" (a connection the transport gave up on says why), this
// side's own leaving sends its goodbye more than once, and a peer whose every packet is refused
// is told apart from a silent one, with the count.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "host/net/net_game.hpp"
#include "host/net/packet_codec.hpp"
#include "host/net/rollback.hpp"

namespace nd::net {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The right ship's side: one packet for each step of the game, as `script` says for the time
// since the start (an event of type None says nothing).
class Peer : public Datagram {
 public:
  using Script = std::function<DatagramEvent(Peer&, milliseconds)>;
  explicit Peer(Script script) : script_(std::move(script)) {}

  DatagramEvent Poll(int timeoutMs) override {
    if (timeoutMs == 0) return {};
    std::this_thread::sleep_for(milliseconds(timeoutMs));
    DatagramEvent e = script_(*this, Since());
    if (e.type == DatagramEvent::Type::Received) ++delivered;
    return e;
  }
  bool Send(const std::vector<uint8_t>& m, bool reliable) override {
    Decoded d = Decode(m.data(), m.size());
    if (d.ok && std::holds_alternative<Bye>(d.message)) {
      (reliable ? reliableByes : unreliableByes).push_back(std::get<Bye>(d.message));
    }
    return true;
  }
  void Flush() override {}
  void Close(int) override { closed = true; }
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return 0; }

  // A packet that keeps the game going: no keys, a horizon that follows the clock.
  DatagramEvent Keys() const {
    Input p;
    p.side = Side::Right;
    p.horizon = p.sentAt = static_cast<uint64_t>(Since().count()) * pc::kPitHz / 1000;
    return {DatagramEvent::Type::Received, Encode(p)};
  }
  milliseconds Since() const {
    return std::chrono::duration_cast<milliseconds>(Steady::now() - start_);
  }

  int delivered = 0;
  bool closed = false;
  std::vector<Bye> reliableByes, unreliableByes;

 private:
  Script script_;
  Steady::time_point start_ = Steady::now();
};

class NoKeys : public KeySource {
 public:
  void Pull(uint64_t, OwnKeys&) override {}
};

struct Ended {
  GameResult result;
  milliseconds at;  // since the start
};

Ended Play(Peer& peer, GameHooks hooks = {}) {
  Agreement a;
  a.seed = 4242;
  a.mySide = Side::Left;
  a.start = Steady::now();
  NoKeys keys;
  Rollback timeline(a.seed);
  hooks.silenceLimit = milliseconds(500);
  // A game that would not end is given up on, and fails the test, rather than waited for.
  if (!hooks.quit) hooks.quit = [&peer] { return peer.Since() > std::chrono::seconds(5); };
  GameResult r = PlayNetGame(peer, a, keys, timeline, hooks);
  return {r, peer.Since()};
}

constexpr milliseconds kLeaveAt{300};

TEST(NetGameEnd, TheOtherSideGoingEndsTheGameAtOnce) {
  const struct {
    const char* what;
    DatagramEvent ending;
    const char* words;
  } cases[] = {
      {"a goodbye", {DatagramEvent::Type::Received, Encode(Bye{5, true})}, "the other player left"},
      {"a closed connection", {DatagramEvent::Type::Disconnected, {}, 0}, "the other player left"},
      {"a connection given up on",
       {DatagramEvent::Type::Disconnected, {}, 0, "no acknowledgement of ENet's ping"},
       "the connection was lost: no acknowledgement of ENet's ping"},
  };
  for (const auto& c : cases) {
    Peer peer([&](Peer& p, milliseconds t) { return t < kLeaveAt ? p.Keys() : c.ending; });
    const Ended e = Play(peer);
    EXPECT_EQ(e.result.end, GameEnd::PeerLeft) << c.what;
    EXPECT_NE(e.result.message.find(c.words), std::string::npos) << e.result.message;
    EXPECT_LT(e.at, kLeaveAt + milliseconds(200)) << c.what << ": not at once";
  }
}

TEST(NetGameEnd, LeavingSaysGoodbyeMoreThanOnce) {
  Peer peer([](Peer& p, milliseconds) { return p.Keys(); });
  GameHooks hooks;
  hooks.quit = [&] { return peer.Since() > kLeaveAt; };
  const Ended e = Play(peer, hooks);
  EXPECT_EQ(e.result.end, GameEnd::Quit);
  ASSERT_EQ(peer.reliableByes.size(), 1u);
  EXPECT_TRUE(peer.reliableByes[0].leaving);
  EXPECT_GE(peer.unreliableByes.size(), 2u) << "copies for a lost reliable try";
  for (const Bye& b : peer.unreliableByes) EXPECT_EQ(b, peer.reliableByes[0]);
  EXPECT_TRUE(peer.closed);
}

TEST(NetGameEnd, RefusedPacketsAreToldApartFromSilence) {
  Input lie;  // acknowledges keys this side never sent
  lie.side = Side::Right;
  lie.ack = 5;
  const struct {
    const char* what;
    DatagramEvent packet;
    bool counted;
  } cases[] = {
      {"acknowledges keys never sent", {DatagramEvent::Type::Received, Encode(lie)}, true},
      {"malformed", {DatagramEvent::Type::Received, {'N', 'D', 4, 9}}, true},
      {"nothing at all", {}, false},
  };
  for (const auto& c : cases) {
    Peer peer([&](Peer&, milliseconds) { return c.packet; });
    const Ended e = Play(peer);
    EXPECT_EQ(e.result.end, GameEnd::PeerSilent) << c.what;
    const std::string expected = c.counted ? "every packet from the peer for 500 ms was refused (" +
                                                 std::to_string(peer.delivered) + " of them)"
                                           : "the peer has been silent for 500 ms";
    EXPECT_NE(e.result.message.find(expected), std::string::npos)
        << c.what << ": " << e.result.message << " / " << expected;
    EXPECT_EQ(e.result.figures.malformed, static_cast<uint64_t>(peer.delivered)) << c.what;
  }
}

TEST(NetGameEnd, AnAcceptedPacketStartsTheCountAgain) {
  Input lie;
  lie.side = Side::Right;
  lie.ack = 5;
  // Lies, one good packet at 300 ms, lies again: the game ends 500 ms after the good one.
  Peer peer([&](Peer& p, milliseconds t) {
    if (t >= milliseconds(300) && t < milliseconds(310)) return p.Keys();
    return DatagramEvent{DatagramEvent::Type::Received, Encode(lie)};
  });
  const Ended e = Play(peer);
  EXPECT_EQ(e.result.end, GameEnd::PeerSilent);
  EXPECT_NE(e.result.message.find("was refused"), std::string::npos) << e.result.message;
  EXPECT_GE(e.at, milliseconds(800));
}

}  // namespace
}  // namespace nd::net
