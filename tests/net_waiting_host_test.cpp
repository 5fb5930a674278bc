// A host waiting for its player while other connections come and go: one that says nothing
// is dropped after 3 s, one that begins with anything but a hello at once, one of another
// version is told why; none of them ends the wait, and the first valid hello is the game's.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "host/net/handshake.hpp"
#include "host/net/packet_codec.hpp"

namespace nd::net {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A listener with scripted connections: each opens at a moment and, if it says anything, says
// one packet a moment later. What the host does to each is noted with its time.
class Lobby : public Datagram {
 public:
  struct Guest {
    int opensAtMs;
    std::optional<std::vector<uint8_t>> says;
    int saysAtMs = 0;
  };
  struct Fate {
    std::optional<int> droppedAtMs, chosenAtMs;
    std::optional<Message> toldWhy;  // a dismissal's farewell
  };

  explicit Lobby(std::vector<Guest> guests) : guests_(std::move(guests)) {
    fates.resize(guests_.size());
  }

  DatagramEvent Poll(int timeoutMs) override {
    const int now = Ms();
    for (uint32_t i = 0; i < guests_.size(); ++i) {
      const Guest& g = guests_[i];
      if (Gone(i)) continue;
      if (!opened_[i] && now >= g.opensAtMs) {
        opened_[i] = true;
        return {DatagramEvent::Type::Connected, {}, i + 1};
      }
      if (opened_[i] && g.says && !said_[i] && now >= g.opensAtMs + g.saysAtMs) {
        said_[i] = true;
        return {DatagramEvent::Type::Received, *g.says, i + 1};
      }
    }
    std::this_thread::sleep_for(milliseconds(std::min(timeoutMs, 5)));
    return {};
  }
  bool Send(const std::vector<uint8_t>& m, bool) override {
    sentToChosen.push_back(m);
    return true;
  }
  void Flush() override {}
  void Close(int) override {}
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return 0; }
  void Choose(uint32_t c) override { fates.at(c - 1).chosenAtMs = Ms(); }
  void Dismiss(uint32_t c, const std::vector<uint8_t>& farewell) override {
    Fate& f = fates.at(c - 1);
    f.droppedAtMs = Ms();
    Decoded d = Decode(farewell.data(), farewell.size());
    if (d.ok) f.toldWhy = d.message;
  }
  void Drop(uint32_t c) override { fates.at(c - 1).droppedAtMs = Ms(); }

  std::vector<Fate> fates;
  std::vector<std::vector<uint8_t>> sentToChosen;

 protected:
  int Ms() const {
    return static_cast<int>(
        std::chrono::duration_cast<milliseconds>(Steady::now() - start_).count());
  }
  bool Gone(uint32_t i) const { return fates[i].droppedAtMs.has_value(); }

 private:
  std::vector<Guest> guests_;
  std::map<uint32_t, bool> opened_, said_;
  Steady::time_point start_ = Steady::now();
};

// A room's one seat, as the match server holds it: the host cannot drop it, and the hello,
// when it comes, still arrives.
class Seat : public Lobby {
 public:
  using Lobby::Lobby;
  bool Vouched() const override { return true; }
  void Drop(uint32_t) override { dropTriedAtMs = Ms(); }
  std::optional<int> dropTriedAtMs;
};

std::vector<uint8_t> HelloOf(const std::string& program) {
  Hello h;
  h.program = program;
  h.wantSide = 2;
  return Encode(h);
}

HandshakeConfig HostConfig(int waitMs) {
  HandshakeConfig c;
  c.program = "1.50";
  c.seed = 77;
  c.waitMs = waitMs;
  return c;
}

TEST(WaitingHost, UnwantedConnectionsAreDroppedAndThePlayerStillPlays) {
  Lobby lobby({
      {0, std::nullopt},                            // 1: never says a word
      {0, std::vector<uint8_t>{'N', 'D', 99}, 50},  // 2: junk first
      {100, Encode(Input{}), 50},                   // 3: a game packet, no hello
      {100, HelloOf("0.99"), 100},                  // 4: another version
      {3'400, HelloOf("1.50"), 100},                // 5: the player, after the silent one went
  });
  std::vector<std::string> said;
  HandshakeConfig c = HostConfig(10'000);
  c.status = [&](const std::string& s) { said.push_back(s); };
  HandshakeResult r = HostHandshake(lobby, c);
  ASSERT_TRUE(r.agreement) << r.error;
  EXPECT_EQ(r.agreement->seed, 77u);

  const auto& f = lobby.fates;
  ASSERT_TRUE(f[0].droppedAtMs);
  EXPECT_GE(*f[0].droppedAtMs, 3'000) << "a silent connection has 3 s";
  EXPECT_LT(*f[0].droppedAtMs, 3'400);
  for (int junk : {1, 2}) {
    ASSERT_TRUE(f[junk].droppedAtMs) << junk;
    EXPECT_LT(*f[junk].droppedAtMs, 1'000) << "dropped as soon as it spoke: " << junk;
    EXPECT_FALSE(f[junk].chosenAtMs) << junk;
  }
  ASSERT_TRUE(f[3].toldWhy && std::holds_alternative<Reject>(*f[3].toldWhy));
  EXPECT_NE(std::get<Reject>(*f[3].toldWhy).message.find("version mismatch"), std::string::npos);
  EXPECT_TRUE(f[4].chosenAtMs);
  EXPECT_FALSE(f[4].droppedAtMs);
  ASSERT_FALSE(lobby.sentToChosen.empty());
  Decoded w = Decode(lobby.sentToChosen[0].data(), lobby.sentToChosen[0].size());
  EXPECT_TRUE(w.ok && std::holds_alternative<Welcome>(w.message));
  EXPECT_EQ(r.agreement->welcome, lobby.sentToChosen[0]) << "the welcome is kept to repeat";
  int stillWaiting = 0;
  for (const std::string& s : said) stillWaiting += s.find("still waiting") != std::string::npos;
  EXPECT_GE(stillWaiting, 4) << "each unwanted connection is reported";
}

TEST(WaitingHost, ARoomsJoinerMayTakeLongerThanTheHelloLimit) {
  Seat seat({{0, HelloOf("1.50"), 4'000}});
  HandshakeResult r = HostHandshake(seat, HostConfig(6'000));
  ASSERT_TRUE(r.agreement) << r.error;
  EXPECT_TRUE(seat.fates[0].chosenAtMs);
  EXPECT_FALSE(seat.dropTriedAtMs) << "the seat is the server's to drop";
}

TEST(WaitingHost, AnOlderProtocolIsToldSoClearly) {
  Hello older;
  older.protocol = kProtocolVersion - 1;
  older.program = "1.50";
  Lobby lobby({{0, Encode(older), 50}});
  HandshakeResult r = HostHandshake(lobby, HostConfig(300));
  EXPECT_EQ(r.status, 2);
  ASSERT_TRUE(lobby.fates[0].toldWhy && std::holds_alternative<Reject>(*lobby.fates[0].toldWhy));
  const std::string expected = "version mismatch: the host runs novaduel 1.50 (protocol " +
                               std::to_string(kProtocolVersion) +
                               "), the peer novaduel 1.50 (protocol " +
                               std::to_string(kProtocolVersion - 1) + ")";
  EXPECT_EQ(std::get<Reject>(*lobby.fates[0].toldWhy).message, expected);
  EXPECT_EQ(r.error, expected);
}

TEST(WaitingHost, TheFirstValidHelloWins) {
  Lobby lobby({{0, HelloOf("1.50"), 200}, {0, HelloOf("1.50"), 100}, {0, std::nullopt}});
  HandshakeResult r = HostHandshake(lobby, HostConfig(5'000));
  ASSERT_TRUE(r.agreement) << r.error;
  EXPECT_TRUE(lobby.fates[1].chosenAtMs);
  EXPECT_FALSE(lobby.fates[0].chosenAtMs);
  EXPECT_LT(*lobby.fates[1].chosenAtMs, 1'000) << "no waiting for the silent one";
}

TEST(WaitingHost, WithNobodyElseTheLastRefusalIsTheAnswer) {
  Lobby lobby({{0, HelloOf("0.99"), 50}});
  HandshakeResult r = HostHandshake(lobby, HostConfig(600));
  EXPECT_FALSE(r.agreement);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.error.find("the peer novaduel 0.99"), std::string::npos) << r.error;

  Lobby empty({{0, std::nullopt}});
  r = HostHandshake(empty, HostConfig(600));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.error, "no peer joined");
}

}  // namespace
}  // namespace nd::net
