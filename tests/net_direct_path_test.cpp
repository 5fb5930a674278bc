// The direct path on a socket of the test's own, and a room's link using it: probes go to the
// address the server introduced, only that address is listened to, the game's packets go both
// ways once an answer came and through the relay alone after a quiet second, and the copy of a
// packet that comes second never reaches the game.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/net/direct_path.hpp"
#include "host/net/packet_codec.hpp"
#include "host/net/room_link.hpp"

namespace nd::net {
namespace {

constexpr uint64_t kToken = 0xFEED'F00D'0000'0042ull;
const PeerEndpoint kPeer{{198, 51, 100, 7}, 40'000};

struct SentTo {
  PeerEndpoint to;
  DirectFrame frame;
};

class FakeSocket : public RawDatagrams {
 public:
  bool SendTo(const PeerEndpoint& to, const std::vector<uint8_t>& bytes) override {
    std::optional<DirectFrame> f = DecodeDirect(bytes.data(), bytes.size());
    EXPECT_TRUE(f) << "sent a frame that does not decode";
    if (f) sent.push_back({to, *f});
    return true;
  }
  void Listen(Claim ours, Take take) override {
    claim_ = std::move(ours);
    take_ = std::move(take);
  }
  // A datagram on the socket, as the transport would hand it over; false when not claimed.
  bool Arrive(const PeerEndpoint& from, const std::vector<uint8_t>& bytes) {
    if (!claim_ || !claim_(bytes.data(), bytes.size())) return false;
    take_(from, bytes.data(), bytes.size());
    return true;
  }
  bool Listening() const { return static_cast<bool>(claim_); }
  // The frames sent, and forgets them.
  std::vector<SentTo> Sent() { return std::exchange(sent, {}); }

  std::vector<SentTo> sent;

 private:
  Claim claim_;
  Take take_;
};

std::vector<uint8_t> FromPeer(DirectKind kind, uint32_t number, std::vector<uint8_t> payload = {}) {
  return EncodeDirect({kind, 1, kToken, number, std::move(payload)});
}

// The sender's clock stamp is its send time unless told otherwise.
std::vector<uint8_t> InputPacket(uint64_t sentAt, uint32_t ack = 0, uint32_t clockMs = 0) {
  Input in;
  in.side = Side::Right;
  in.sentAt = in.horizon = sentAt;
  in.ack = ack;
  in.clockMs = clockMs ? clockMs : static_cast<uint32_t>(sentAt);
  return Encode(in);
}

class DirectPathTest : public ::testing::Test {
 protected:
  DirectPathTest()
      : path([this](const std::string& l) { log.push_back(l); }, [this] { return now; }) {
    path.Start(socket, RoomIntroduce{kPeer, kToken, 0});
  }
  // Answers the newest probe sent, from the other player's address.
  void Answer() {
    std::vector<SentTo> sent = socket.Sent();
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent.back().frame.kind, DirectKind::Probe);
    socket.Arrive(kPeer, FromPeer(DirectKind::Answer, sent.back().frame.number));
  }

  FakeSocket socket;
  int64_t now = 1'000'000;
  std::vector<std::string> log;
  DirectPath path;
};

TEST_F(DirectPathTest, ProbesGoToTheIntroducedAddressAndOnlyThatAddressIsHeard) {
  std::vector<SentTo> sent = socket.Sent();
  ASSERT_EQ(sent.size(), 1u) << "the first probe goes out at once";
  EXPECT_EQ(sent[0].to, kPeer);
  EXPECT_EQ(sent[0].frame, (DirectFrame{DirectKind::Probe, 0, kToken, 1, {}}));
  // The transport keeps its own datagrams.
  EXPECT_FALSE(socket.Arrive(kPeer, InputPacket(5)));
  EXPECT_FALSE(socket.Arrive(kPeer, {0x80, 0x00, 0x12, 0x34}));
  // The right token from another address is still a stranger's.
  const PeerEndpoint elsewhere[] = {{{198, 51, 100, 8}, 40'000}, {{198, 51, 100, 7}, 40'001}};
  for (const PeerEndpoint& from : elsewhere) {
    ASSERT_TRUE(socket.Arrive(from, FromPeer(DirectKind::Probe, 9)));
    ASSERT_TRUE(socket.Arrive(from, FromPeer(DirectKind::Answer, 1)));
  }
  EXPECT_TRUE(socket.Sent().empty()) << "a stranger's probe answered";
  EXPECT_EQ(path.Figures().inUse, "relay");
  EXPECT_EQ(path.Figures().refused, 4u);
  // From the other player's address a probe is answered, to that address.
  socket.Arrive(kPeer, FromPeer(DirectKind::Probe, 9));
  sent = socket.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kPeer);
  EXPECT_EQ(sent[0].frame, (DirectFrame{DirectKind::Answer, 0, kToken, 9, {}}));
}

TEST(DirectPathStart, NothingGoesToAnAddressNoOneHostAnswersAt) {
  const PeerEndpoint nowhere[] = {{{0, 0, 0, 0}, 7465},
                                  {{0, 1, 2, 3}, 7465},
                                  {{224, 0, 0, 1}, 7465},
                                  {{239, 255, 255, 250}, 1900},
                                  {{255, 255, 255, 255}, 7465}};
  for (const PeerEndpoint& to : nowhere) {
    FakeSocket socket;
    DirectPath path(nullptr, [] { return int64_t{0}; });
    path.Start(socket, RoomIntroduce{to, kToken, 0});
    path.Service(1'000);
    path.Send(InputPacket(5), 1'000);
    EXPECT_TRUE(socket.sent.empty()) << to.Text();
    EXPECT_FALSE(socket.Listening()) << to.Text();
  }
  FakeSocket socket;
  DirectPath path(nullptr, [] { return int64_t{0}; });
  path.Start(socket, RoomIntroduce{{{10, 0, 0, 1}, 7465}, kToken, 0});
  EXPECT_EQ(socket.sent.size(), 1u) << "no probe to a private address";
}

TEST_F(DirectPathTest, AnAnswerSendsTheGameDirectUntilAQuietSecondEachChangeLoggedOnce) {
  const std::vector<uint8_t> packet = InputPacket(100);
  path.Send(packet, now);
  EXPECT_EQ(socket.Sent().size(), 1u) << "a game packet went direct before any answer";
  socket.Arrive(kPeer, FromPeer(DirectKind::Answer, 1));
  EXPECT_EQ(path.Figures().inUse, "direct");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "the game's packets go direct to the other player at 198.51.100.7:40000");
  path.Send(packet, now);
  std::vector<SentTo> sent = socket.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, kPeer);
  EXPECT_EQ(sent[0].frame, (DirectFrame{DirectKind::Game, 0, kToken, 1, packet}));
  // Probes go on every tenth of a second; none of them is answered.
  for (int i = 0; i < 10; ++i) {
    now += PathChooser::kProbeEveryMs;
    path.Service(now);
  }
  EXPECT_EQ(socket.Sent().size(), 10u);
  EXPECT_EQ(path.Figures().inUse, "relay");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1],
            "the direct path has been quiet for 1 s: the game's packets go through the "
            "server again");
  path.Send(packet, now);
  EXPECT_TRUE(socket.Sent().empty()) << "a game packet went the quiet way";
  now += PathChooser::kProbeEveryMs;
  path.Service(now);
  Answer();
  EXPECT_EQ(path.Figures().inUse, "direct");
  EXPECT_EQ(path.Figures().toDirect, 2u);
  EXPECT_EQ(path.Figures().toRelay, 1u);
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(DirectPathTest, OnceTheDirectPathCarriesTheGameTheCopyThatComesSecondIsDropped) {
  // Over the relay alone, what is wrong with a packet is the game's to find.
  EXPECT_TRUE(path.Fresh(InputPacket(500, 3)));
  EXPECT_TRUE(path.Fresh(InputPacket(400, 2)));
  socket.Arrive(kPeer, FromPeer(DirectKind::Game, 1, InputPacket(1'000, 5)));
  std::optional<std::vector<uint8_t>> got = path.Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, InputPacket(1'000, 5));
  EXPECT_FALSE(path.Next());
  ASSERT_TRUE(path.Fresh(*got));
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    bool fresh;
  };
  const Case cases[] = {
      {"an older send time", InputPacket(999, 5, 1'001), false},
      {"an older acknowledgement", InputPacket(1'000, 4, 1'001), false},
      {"an older clock stamp", InputPacket(1'000, 5, 999), false},
      {"the same packet again", InputPacket(1'000, 5), false},
      {"a goodbye", Encode(Bye{3, true}), true},
      {"a newer packet", InputPacket(1'200, 6), true},
      {"one older than that newer one", InputPacket(1'100, 6), false},
  };
  uint64_t late = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(path.Fresh(c.packet), c.fresh) << c.what;
    late += !c.fresh;
    EXPECT_EQ(path.Figures().late, late) << c.what;
  }
}

// A server connection on a socket the test holds: what the server says, and what goes out.
class FakeServer : public Datagram {
 public:
  explicit FakeServer(FakeSocket* socket) : socket_(socket) {}
  DatagramEvent Poll(int) override {
    if (events.empty()) return {};
    DatagramEvent e = std::move(events.front());
    events.pop_front();
    return e;
  }
  bool Send(const std::vector<uint8_t>& m, bool reliable) override {
    sent.push_back({m, reliable});
    return true;
  }
  void Flush() override {}
  void Close(int) override {}
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return 0; }
  RawDatagrams* Raw() override { return socket_; }

  void Says(const std::vector<uint8_t>& bytes) {
    events.push_back({DatagramEvent::Type::Received, bytes});
  }

  std::deque<DatagramEvent> events;
  std::vector<std::pair<std::vector<uint8_t>, bool>> sent;

 private:
  FakeSocket* socket_;
};

// Polls until the link has nothing more; the game packets it gave.
std::vector<std::vector<uint8_t>> Drain(RoomLink& link) {
  std::vector<std::vector<uint8_t>> got;
  for (int i = 0; i < 100; ++i) {
    DatagramEvent e = link.Poll(0);
    if (e.type == DatagramEvent::Type::Received) got.push_back(e.data);
    if (e.type == DatagramEvent::Type::None) break;
  }
  return got;
}

TEST(RoomLinkDirect, TheRelayCarriesEverythingAndTheGameSeesEachPacketOnceInOrder) {
  FakeSocket socket;
  auto owned = std::make_unique<FakeServer>(&socket);
  FakeServer& server = *owned;
  std::vector<std::string> log;
  RoomLink link(std::move(owned), true, nullptr,
                [&log](const std::string& l) { log.push_back(l); });
  server.Says(EncodeRoom(RoomReady{}));
  server.Says(EncodeRoom(RoomIntroduce{kPeer, kToken, 0}));
  ASSERT_EQ(link.Poll(0).type, DatagramEvent::Type::Connected);
  Drain(link);
  ASSERT_TRUE(socket.Listening());
  EXPECT_EQ(link.Paths().inUse, "relay");
  std::vector<SentTo> probes = socket.Sent();
  ASSERT_FALSE(probes.empty());
  socket.Arrive(kPeer, FromPeer(DirectKind::Answer, probes.back().frame.number));
  EXPECT_EQ(link.Paths().inUse, "direct");
  EXPECT_EQ(log.size(), 1u);

  // Unreliable packets go both ways, reliable ones through the server alone.
  server.sent.clear();
  const std::vector<uint8_t> keys = InputPacket(50);
  const std::vector<uint8_t> bye = Encode(Bye{1, false});
  link.Send(keys, false);
  link.Send(bye, true);
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(server.sent[0], std::make_pair(keys, false));
  EXPECT_EQ(server.sent[1], std::make_pair(bye, true));
  std::vector<SentTo> direct = socket.Sent();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].frame.payload, keys);

  // The direct copy of packet 2 overtakes the relay's copies of packets 1 and 2.
  socket.Arrive(kPeer, FromPeer(DirectKind::Game, 1, InputPacket(2'000, 1)));
  server.Says(InputPacket(1'000, 0));
  server.Says(InputPacket(2'000, 1));
  server.Says(InputPacket(3'000, 1));
  EXPECT_EQ(Drain(link),
            (std::vector<std::vector<uint8_t>>{InputPacket(2'000, 1), InputPacket(3'000, 1)}));
  EXPECT_EQ(link.Paths().late, 2u);
}

TEST(RoomLinkDirect, WithoutASocketOfItsOwnTheIntroductionIsIgnored) {
  auto owned = std::make_unique<FakeServer>(nullptr);
  FakeServer& server = *owned;
  RoomLink link(std::move(owned), true, nullptr);
  server.Says(EncodeRoom(RoomReady{}));
  server.Says(EncodeRoom(RoomIntroduce{kPeer, kToken, 1}));
  ASSERT_EQ(link.Poll(0).type, DatagramEvent::Type::Connected);
  Drain(link);
  EXPECT_EQ(link.Paths().inUse, "relay");
  server.sent.clear();
  link.Send(InputPacket(50), false);
  EXPECT_EQ(server.sent.size(), 1u);
}

}  // namespace
}  // namespace nd::net
