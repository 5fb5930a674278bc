// The match server's rooms, driven message by message with a clock the test moves: seats,
// relaying, spectators, the limits and the expiry rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/net/packet_codec.hpp"
#include "host/net/room_codec.hpp"
#include "server/lobby.hpp"

namespace nd::server {
namespace {

using net::CloseReason;
using net::RefuseReason;

// Drives a Lobby without a network. A test speaks for its clients through Connect, Say and Play,
// which encode a message and hand the bytes to the lobby; the lobby answers through FakeLinks,
// which queues what it sends per client for the test to read back. Time is a plain number that
// moves when a test changes it, so expiry and rate limits run at once. Reading with Last or GameTo
// empties a client's queue, so the order of reads matters: a test has to take what it needs before
// it asks for something else.
struct Sent {
  std::vector<uint8_t> bytes;
  bool reliable;
};

class FakeLinks : public ClientLinks {
 public:
  void Send(ClientId to, const std::vector<uint8_t>& m, bool reliable) override {
    sent[to].push_back({m, reliable});
  }
  void Drop(ClientId c) override { dropped.push_back(c); }
  // The round trip depends on the client's id, so a test can tell whose figure was passed on:
  // client 1 has 10 ms and client 2 has 20 ms.
  uint32_t RoundTripMs(ClientId c) const override { return static_cast<uint32_t>(c * 10); }
  // A client absent from `udp` has no public endpoint, which is how a test stands for one that
  // came over WebSocket.
  std::optional<net::PeerEndpoint> PublicEndpoint(ClientId c) const override {
    auto it = udp.find(c);
    if (it == udp.end()) return std::nullopt;
    return it->second;
  }

  // The room messages `to` has had, decoded, and forgets them.
  std::vector<net::RoomMessage> RoomTo(ClientId to) {
    std::vector<net::RoomMessage> out;
    for (const Sent& s : sent[to]) {
      if (!net::IsRoomMessage(s.bytes.data(), s.bytes.size())) continue;
      net::RoomDecoded d = net::DecodeRoom(s.bytes.data(), s.bytes.size());
      EXPECT_TRUE(d.ok) << d.error;
      out.push_back(d.message);
    }
    return out;
  }
  // The game packets `to` has had, and forgets every message.
  std::vector<Sent> GameTo(ClientId to) {
    std::vector<Sent> out;
    for (const Sent& s : sent[to]) {
      if (!net::IsRoomMessage(s.bytes.data(), s.bytes.size())) out.push_back(s);
    }
    // The whole queue goes, room messages too, so a room message that is still wanted has to be
    // read before this call.
    sent[to].clear();
    return out;
  }

  std::map<ClientId, std::vector<Sent>> sent;
  std::vector<ClientId> dropped;
  std::map<ClientId, net::PeerEndpoint> udp;  // the clients that came over UDP, as seen here
};

class LobbyTest : public ::testing::Test {
 protected:
  LobbyTest() { Make(Limits{}); }

  // Replaces the lobby but leaves the links, the log, the clock and the bit counter as they were.
  // A test that calls this in a loop has to reset whatever of those it checks. The bit source
  // counts up from a fixed start, so each draw differs from the last and a run can be repeated
  // exactly.
  void Make(Limits limits) {
    lobby = std::make_unique<Lobby>(
        links, limits, [this](const std::string& l) { log.push_back(l); },
        [this] { return nextBits++; });
  }

  bool Connect(ClientId id, const std::string& address = "10.0.0.1") {
    std::vector<uint8_t> refusal;
    bool ok = lobby->Connect(id, address, address + ":1000", now, refusal);
    // A refused client gets its answer through the `refusal` buffer and not through Send. Queuing
    // it here lets a test read it with Last like any other message.
    if (!ok) links.sent[id].push_back({refusal, true});
    return ok;
  }
  void Say(ClientId id, const net::RoomMessage& m) {
    std::vector<uint8_t> b = net::EncodeRoom(m);
    lobby->Receive(id, b.data(), b.size(), now);
  }
  // Takes the same way in as Say; only the encoding differs, so the lobby has to tell game packets
  // from room messages by their bytes.
  void Play(ClientId id, const net::Message& m) {
    std::vector<uint8_t> b = net::Encode(m);
    lobby->Receive(id, b.data(), b.size(), now);
  }
  void Wait(int64_t ms) {
    // The clock moves before the tick, so the lobby sees the whole wait as already past. A long
    // wait is a single tick, not many small ones.
    now += ms;
    lobby->Tick(now);
  }

  // Searches from the newest message back for one of type T. The queue is emptied whether or not
  // one is found, so messages of other kinds are lost with it: after asking for a RoomIntroduce, a
  // RoomReady that came beside it can no longer be read.
  template <typename T>
  std::optional<T> Last(ClientId id) {
    std::vector<net::RoomMessage> got = links.RoomTo(id);
    links.sent[id].clear();
    for (auto it = got.rbegin(); it != got.rend(); ++it) {
      if (auto* m = std::get_if<T>(&*it)) return *m;
    }
    return std::nullopt;
  }

  // Client `maker` (from 10.0.0.`maker`) makes a room and `joiner` joins it; what the server
  // said to them after the join is left to read.
  std::string Meet(ClientId maker, ClientId joiner) {
    Connect(maker, "10.0.0." + std::to_string(maker));
    Say(maker, net::RoomCreate{});
    // Reading the code also clears the maker's queue, so what it holds after Meet was sent after
    // this point.
    auto created = Last<net::RoomCreated>(maker);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // here and the early return keeps the empty optional from being dereferenced.
    EXPECT_TRUE(created);
    if (!created) return "";
    Connect(joiner, "10.0.0." + std::to_string(joiner));
    Say(joiner, net::RoomJoin{net::kRoomProtocolVersion, created->code});
    return created->code;
  }

  // A room made by client 1 and joined by client 2, its game agreed (the host flies left).
  std::string FullRoom() {
    const std::string code = Meet(1, 2);
    // Each player hears the other's round trip to the server.
    EXPECT_EQ(Last<net::RoomReady>(2), (net::RoomReady{10}));
    EXPECT_EQ(Last<net::RoomReady>(1), (net::RoomReady{20}));
    // The joiner's hello comes first and the host's welcome answers it. The side in the welcome is
    // the joiner's, which leaves the host the left one. Its 4242 and 500 are what a spectator
    // later receives in MatchStart.
    Play(2, net::Hello{1, "1.50", 2});
    Play(1, net::Welcome{1, "1.50", 4242, net::Side::Right, 500});
    // Both queues are emptied so that a test starts with nothing unread. The lobby's counters are
    // not reset: these two packets stay in its relayed count.
    links.GameTo(1);
    links.GameTo(2);
    return code;
  }

  // `first` is the position of the first key in that side's whole stream, counted from 0.
  // `horizon` is the time up to which the side's keys are complete, so a later new key may not
  // fall before it.
  static net::Input Keys(net::Side side, uint32_t first, std::vector<pc::KeyByte> keys,
                         uint64_t horizon) {
    net::Input in;
    in.side = side;
    in.firstSeq = first;
    in.keys = std::move(keys);
    in.horizon = horizon;
    return in;
  }

  FakeLinks links;
  std::vector<std::string> log;
  uint64_t nextBits = 0x12345;
  int64_t now = 1'000;
  // Declared last so that it is destroyed first: the lobby holds callbacks into this fixture and
  // was given `links`, and both must outlive it.
  std::unique_ptr<Lobby> lobby;
};

TEST_F(LobbyTest, TwoPlayersMeetByCodeAndTheirPacketsGoAcrossUnchanged) {
  std::string code = FullRoom();
  EXPECT_EQ(code.size(), 8u);
  // Keys may be lost, since they are sent again, and so travel unreliably; the goodbye further
  // down must arrive and goes reliably.
  const net::Input in = Keys(net::Side::Left, 0, {{100, 0x10}}, 200);
  Play(1, in);
  std::vector<Sent> got = links.GameTo(2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, net::Encode(in));
  EXPECT_FALSE(got[0].reliable);
  Play(2, net::Bye{9, true});
  got = links.GameTo(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].reliable);
  EXPECT_EQ(lobby->Count().relayed, 4u);  // hello, welcome, the keys and the goodbye
}

TEST_F(LobbyTest, PlayersOnUdpAreIntroducedToEachOtherWithTheirRoomsOwnToken) {
  // Entry 0 is a blank so that a client's id indexes its own endpoint.
  const net::PeerEndpoint at[] = {{},
                                  {{203, 0, 113, 1}, 5000},
                                  {{198, 51, 100, 2}, 6000},
                                  {{192, 0, 2, 3}, 7000},
                                  {{192, 0, 2, 4}, 8000}};
  for (ClientId id = 1; id <= 4; ++id) links.udp[id] = at[id];
  // Two rooms: each player hears of the other one of its room, with its own seat.
  std::vector<uint64_t> tokens;
  std::vector<std::string> codes;
  for (ClientId maker : {ClientId{1}, ClientId{3}}) {
    codes.push_back(Meet(maker, maker + 1));
    // Each client's queue is read once here, which also removes the RoomReady. The check at the
    // end that players hear nothing of a spectator relies on these queues being empty.
    auto toMaker = Last<net::RoomIntroduce>(maker);
    auto toJoiner = Last<net::RoomIntroduce>(maker + 1);
    ASSERT_TRUE(toMaker && toJoiner);
    EXPECT_EQ(toMaker->peer, at[maker + 1]);
    EXPECT_EQ(toJoiner->peer, at[maker]);
    EXPECT_EQ(toMaker->seat, 0);
    EXPECT_EQ(toJoiner->seat, 1);
    EXPECT_EQ(toMaker->token, toJoiner->token);
    tokens.push_back(toMaker->token);
  }
  EXPECT_NE(tokens[0], tokens[1]) << "two rooms share a token";
  // A spectator, even on UDP, hears of no one, and nobody hears of it.
  links.udp[5] = {{192, 0, 2, 5}, 9000};
  Connect(5, "10.0.0.5");
  Say(5, net::RoomWatch{net::kRoomProtocolVersion, codes[0]});
  // The whole queue is wanted here, not just the newest message, so that an introduction anywhere
  // in it would be found.
  std::vector<net::RoomMessage> toSpectator = links.RoomTo(5);
  ASSERT_FALSE(toSpectator.empty());
  EXPECT_TRUE(std::holds_alternative<net::RoomWatching>(toSpectator[0]));
  for (const net::RoomMessage& m : toSpectator) {
    EXPECT_FALSE(std::holds_alternative<net::RoomIntroduce>(m)) << "a spectator introduced";
  }
  for (ClientId id : {ClientId{1}, ClientId{2}}) {
    EXPECT_TRUE(links.RoomTo(id).empty()) << "player " << id << " told of a spectator";
  }
}

TEST_F(LobbyTest, APlayerWithoutUdpMeansNoIntroductionForEither) {
  links.udp[1] = {{203, 0, 113, 1}, 5000};  // the maker on UDP, the joiner on WebSocket
  Meet(1, 2);
  std::vector<net::RoomMessage> toMaker = links.RoomTo(1), toJoiner = links.RoomTo(2);
  // One message and no more: the room is ready, and the side that does have an endpoint is not
  // told of a peer it could not reach.
  ASSERT_EQ(toMaker.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<net::RoomReady>(toMaker[0]));
  ASSERT_EQ(toJoiner.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<net::RoomReady>(toJoiner[0]));
}

TEST_F(LobbyTest, WhatAPlayerMayNotSayIsNeverRelayed) {
  FullRoom();
  struct Case {
    const char* what;
    ClientId from;
    net::Message message;
  };
  // The rows run in order against one room whose game is already agreed. The second welcome
  // differs from the agreed one in its seed and start, which matters because an identical one is
  // let through. The last row starts at key 5 while the room holds none, so keys 0 to 4 would be
  // missing.
  const Case cases[] = {
      {"the host's keys for the other side", 1, Keys(net::Side::Right, 0, {{100, 0x48}}, 200)},
      {"the joiner's keys for the host's side", 2, Keys(net::Side::Left, 0, {{100, 0x10}}, 200)},
      {"a second welcome", 1, net::Welcome{1, "1.50", 1, net::Side::Right, 0}},
      {"a welcome from the joiner", 2, net::Welcome{1, "1.50", 1, net::Side::Left, 0}},
      {"a hello after the welcome", 2, net::Hello{1, "1.50", 2}},
      {"keys that skip some", 1, Keys(net::Side::Left, 5, {{100, 0x10}}, 200)},
  };
  for (const Case& c : cases) {
    Play(c.from, c.message);
    // With players 1 and 2, 3 minus the sender is the other one.
    EXPECT_TRUE(links.GameTo(3 - c.from).empty()) << c.what;
  }
  // Each row must be counted as refused, and setting up the room must have added none.
  EXPECT_EQ(lobby->Count().refused, std::size(cases));
  // A player's refused keys stall its game: the first refusal of each is logged, with what the
  // room held of that side.
  for (const char* player : {"first", "second"}) {
    // The first player has two rows of refused keys in the table, yet its line must appear once:
    // later refusals are not logged again.
    const std::string line = std::string("refused keys from the ") + player + " player";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) { return l.find(line) != l.npos; }),
              1)
        << player;
  }
  // This is the table's first row as logged: one key starting at position 0, for the right side,
  // of which the room still held nothing.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("right keys 0+1 from time 100, horizon 200; held 0 keys, horizon 0") != l.npos;
  }));
  // Keys once sent are final: a packet that rewrites one or goes back in time is a lie.
  Play(1, Keys(net::Side::Left, 0, {{100, 0x10}, {150, 0x90}}, 200));
  ASSERT_EQ(links.GameTo(2).size(), 1u);
  // Position 1 is already held as time 150, so a key at 160 there would rewrite it.
  Play(1, Keys(net::Side::Left, 1, {{160, 0x90}}, 300));
  // Position 2 is new, but its time of 199 lies before the horizon of 200 that the accepted packet
  // had declared.
  Play(1, Keys(net::Side::Left, 2, {{199, 0x11}}, 300));
  EXPECT_TRUE(links.GameTo(2).empty());
  // What is merely sent again passes: the first packet may have been lost beyond the server.
  Play(1, Keys(net::Side::Left, 0, {{100, 0x10}, {150, 0x90}, {210, 0x11}}, 300));
  // The new key at 210 is past the accepted horizon of 200. It would be too early had either
  // refused packet's horizon of 300 been kept, so this also shows that a refused packet leaves no
  // trace in the room.
  EXPECT_EQ(links.GameTo(2).size(), 1u);
}

TEST_F(LobbyTest, TheHostsWelcomeRepeatedGoesAgainUnreliably) {
  FullRoom();
  // The host sends its welcome beside its keys until it hears the joiner's: the joiner's line
  // may have lost the first one, and the game has begun on the host.
  const net::Welcome same{1, "1.50", 4242, net::Side::Right, 500};
  // It has to match the first welcome in every field, since one with other terms is refused.
  Play(1, same);
  std::vector<Sent> got = links.GameTo(2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, net::Encode(same));
  EXPECT_FALSE(got[0].reliable) << "seventy a second must not queue up as reliable messages";
  EXPECT_EQ(lobby->Count().refused, 0u);
}

TEST_F(LobbyTest, AThirdPlayerNeverTakesASeatNotEvenOneLeftEmpty) {
  std::string code = FullRoom();
  Connect(3, "10.0.0.3");
  Say(3, net::RoomJoin{net::kRoomProtocolVersion, code});
  auto refused = Last<net::RoomRefused>(3);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, RefuseReason::RoomFull);
  // The room outlives the player who left, and the one who stayed is told. Its seat is not offered
  // again, though: a newcomer would enter a game that has already begun.
  lobby->Disconnect(2, now);
  auto closed = Last<net::RoomClosed>(1);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->reason, CloseReason::PeerLeft);
  Connect(4, "10.0.0.4");
  Say(4, net::RoomJoin{net::kRoomProtocolVersion, code});
  EXPECT_TRUE(Last<net::RoomRefused>(4));
  // A refused client may still send packets, so its keys are tried as well, for the very side that
  // was left empty.
  Play(4, Keys(net::Side::Right, 0, {{100, 0x48}}, 200));
  EXPECT_TRUE(links.GameTo(1).empty());
}

TEST_F(LobbyTest, UnknownRoomsWrongVersionsAndSecondRequestsAreRefused) {
  Connect(1);
  Say(1, net::RoomJoin{net::kRoomProtocolVersion, "ABCDEFGH"});
  auto r = Last<net::RoomRefused>(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, RefuseReason::UnknownRoom);
  EXPECT_NE(r->message.find("ABCD-EFGH"), std::string::npos) << r->message;
  // A refusal does not use up the client's chance: the same connection asks with a wrong version,
  // then properly, and gets its room.
  Say(1, net::RoomCreate{99});
  r = Last<net::RoomRefused>(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, RefuseReason::WrongVersion);
  Say(1, net::RoomCreate{});
  ASSERT_TRUE(Last<net::RoomCreated>(1));
  // A client already in a room may not make another. The room count below shows that the second
  // request left the first room in place.
  Say(1, net::RoomCreate{});
  r = Last<net::RoomRefused>(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, RefuseReason::NotAllowed);
  EXPECT_EQ(lobby->Rooms(), 1u);
}

TEST_F(LobbyTest, JunkAndServerMessagesFromAClientAreCountedAndChangeNothing) {
  Connect(1);
  // The list runs from no bytes at all, through bare prefixes and an unknown kind, to an oversized
  // packet. The two encoded messages are well formed but are the server's to send, so coming from
  // a client they count as malformed too.
  const std::vector<std::vector<uint8_t>> junk = {{},
                                                  {'N'},
                                                  {'N', 'R'},
                                                  {'N', 'R', 99},
                                                  {'N', 'D', 4, 0},
                                                  {0xFF, 0xFF, 0xFF},
                                                  net::EncodeRoom(net::RoomCreated{"ABCDEFGH"}),
                                                  net::EncodeRoom(net::MatchStart{1, 2}),
                                                  std::vector<uint8_t>(5000, 'N')};
  for (const auto& j : junk) lobby->Receive(1, j.data(), j.size(), now);
  EXPECT_EQ(lobby->Count().malformed, junk.size());
  // Malformed input gets no answer, not even a refusal.
  EXPECT_TRUE(links.sent[1].empty());
  EXPECT_EQ(lobby->Rooms(), 0u);
  // Junk keeps no one alive.
  Wait(10'001);
  EXPECT_EQ(links.dropped, std::vector<ClientId>{1});
}

TEST_F(LobbyTest, RoomsEndByTheirRules) {
  struct Case {
    const char* what;
    int64_t firstWait, secondWait;
    bool joined, bothLeave;
    CloseReason reason;
  };
  // Waiting rooms keep their player alive by KeepAlive; a room left by both lingers 10 s for
  // its spectators.
  const Case cases[] = {
      {"no second player for 2 minutes", 119'000, 2'000, false, false, CloseReason::Expired},
      {"both players gone 10 s", 9'000, 2'000, true, true, CloseReason::Ended},
  };
  for (const Case& c : cases) {
    Make(Limits{});
    // The fake is assigned in place rather than replaced, because the new lobby was given this
    // very object. Without the reset, messages and drops from the previous case would be read as
    // this one's.
    links = FakeLinks{};
    Connect(1);
    Say(1, net::RoomCreate{});
    std::string code = Last<net::RoomCreated>(1)->code;
    if (c.joined) {
      Connect(2, "10.0.0.2");
      Say(2, net::RoomJoin{net::kRoomProtocolVersion, code});
    }
    Connect(9, "10.0.0.9");
    Say(9, net::RoomWatch{net::kRoomProtocolVersion, code});
    // With both players gone, the spectator is the one left to be told why the room ended.
    if (c.bothLeave) {
      lobby->Disconnect(1, now);
      lobby->Disconnect(2, now);
    }
    // The wait goes in steps of a second because a client silent for ten is dropped. Speaking
    // after each step keeps the spectator, and the waiting player if there is one, connected, so
    // the room ends by the rule under test and not by idleness.
    for (int64_t t = 0; t < c.firstWait; t += 1'000) {
      Wait(1'000);
      if (!c.bothLeave) Say(1, net::RoomKeepAlive{});
      Say(9, net::RoomKeepAlive{});
    }
    EXPECT_EQ(lobby->Rooms(), 1u) << c.what;
    // The two waits straddle the limit: 119 s and then 121 s against 2 minutes, or 9 s and then 11
    // s against 10 s.
    Wait(c.secondWait);
    EXPECT_EQ(lobby->Rooms(), 0u) << c.what;
    auto closed = Last<net::RoomClosed>(9);
    ASSERT_TRUE(closed) << c.what;
    EXPECT_EQ(closed->reason, c.reason) << c.what;
  }
}

TEST_F(LobbyTest, ASilentClientIsDroppedAfterTenSeconds) {
  FullRoom();
  for (int i = 0; i < 9; ++i) {
    Wait(1'000);
    // A packet with no keys, only a later horizon, is enough to show that a client is alive.
    Play(1, Keys(net::Side::Left, 0, {}, 100 + i));
  }
  // Client 2 has now been silent for 9 + 1.5 = 10.5 s, but client 1 for only 1.5 s, so one of them
  // is dropped and the other is told that its peer left.
  Wait(1'500);
  EXPECT_EQ(links.dropped, std::vector<ClientId>{2});
  auto idle = Last<net::RoomClosed>(2);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->reason, CloseReason::Idle);
  auto left = Last<net::RoomClosed>(1);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->reason, CloseReason::PeerLeft);
}

TEST_F(LobbyTest, CeilingsSayServerFull) {
  // The three ceilings differ so that each is met by itself. The third client from one address is
  // refused while the server has room for one more; client 5 comes from a fresh address and is
  // refused because three are connected; the second room is refused though its maker is connected.
  Limits l;
  l.maxClients = 3;
  l.maxPerAddress = 2;
  l.maxRooms = 1;
  Make(l);
  EXPECT_TRUE(Connect(1, "10.0.0.1"));
  EXPECT_TRUE(Connect(2, "10.0.0.1"));
  EXPECT_FALSE(Connect(3, "10.0.0.1"));  // a third from the same address
  auto r = Last<net::RoomRefused>(3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, RefuseReason::ServerFull);
  EXPECT_TRUE(Connect(4, "10.0.0.2"));
  EXPECT_FALSE(Connect(5, "10.0.0.3"));  // the server's ceiling
  lobby->Disconnect(2, now);
  EXPECT_TRUE(Connect(5, "10.0.0.3"));  // a place came free
  Say(1, net::RoomCreate{});
  EXPECT_TRUE(Last<net::RoomCreated>(1));
  Say(4, net::RoomCreate{});
  r = Last<net::RoomRefused>(4);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, RefuseReason::ServerFull);
  EXPECT_NE(r->message.find("server full"), std::string::npos);
}

TEST_F(LobbyTest, CreationsAndFailedJoinsAreLimitedPerAddress) {
  struct Case {
    const char* what;
    int allowed;
    net::RoomMessage ask;
  };
  const Case cases[] = {
      {"creations", 10, net::RoomCreate{}},
      {"failed joins", 20, net::RoomJoin{net::kRoomProtocolVersion, "ABCDEFGH"}},
  };
  for (const Case& c : cases) {
    Make(Limits{});
    ClientId id = 100;
    // Each try uses a new client, since one that holds a room may not ask for another. It counts
    // as allowed unless the answer is TooManyTries: a join to an unknown room is refused as well,
    // but for a different reason.
    auto tryOnce = [&](const std::string& address) {
      Connect(++id, address);
      Say(id, c.ask);
      auto r = Last<net::RoomRefused>(id);
      return !r || r->reason != RefuseReason::TooManyTries;
    };
    for (int i = 0; i < c.allowed; ++i) EXPECT_TRUE(tryOnce("10.0.0.1")) << c.what << " " << i;
    EXPECT_FALSE(tryOnce("10.0.0.1")) << c.what;
    EXPECT_TRUE(tryOnce("10.0.0.2")) << c.what << ": another address";
    // The allowance comes back evenly over a minute: one creation after 6 s, one failed join after
    // 3 s. The extra millisecond passes that point, and just one try is regained, so the second is
    // refused again. The clock is moved without a tick, so no client is dropped for silence.
    now += 60'000 / c.allowed + 1;  // one more a minute later
    EXPECT_TRUE(tryOnce("10.0.0.1")) << c.what;
    EXPECT_FALSE(tryOnce("10.0.0.1")) << c.what;
  }
}

TEST_F(LobbyTest, SpectatorsGetEveryKeyFromTheFirstTickAndNeverSendAny) {
  const std::string code = FullRoom();
  // Early keys, before anyone watches: more than one message's worth for the left side.
  std::vector<pc::KeyByte> left;
  for (uint64_t i = 0; i < 300; ++i) left.push_back({1'000 + i * 10, 0x10});
  for (size_t from = 0; from < left.size(); from += 100) {
    std::vector<pc::KeyByte> part(left.begin() + from, left.begin() + from + 100);
    // Each packet's horizon is 5 past its last key and the next packet's first key is 10 past it,
    // so no packet goes back in time: the first ends at 1990 with horizon 1995 and the second
    // starts at 2000.
    Play(1, Keys(net::Side::Left, static_cast<uint32_t>(from), part, part.back().time + 5));
  }
  Play(2, Keys(net::Side::Right, 0, {{2'000, 0x48}}, 9'000));
  Connect(7, "10.0.0.7");
  Say(7, net::RoomWatch{net::kRoomProtocolVersion, code});
  // The spectator's own keys go nowhere.
  links.GameTo(1);
  // The players' queues hold the keys relayed to them above. Emptying both means that anything
  // found next could only have come from the spectator.
  links.GameTo(2);
  Play(7, Keys(net::Side::Left, 0, {{100, 0x10}}, 200));
  EXPECT_TRUE(links.GameTo(1).empty());
  EXPECT_TRUE(links.GameTo(2).empty());
  // Sent while the spectator is already watching, so both ways are covered: catching up on old
  // keys and following new ones.
  Play(2, Keys(net::Side::Right, 1, {{9'500, 0xC8}}, 12'000));
  // Several short ticks give the lobby time to pass on a backlog that does not fit in one message.
  for (int i = 0; i < 5; ++i) Wait(100);
  std::vector<net::RoomMessage> got = links.RoomTo(7);
  ASSERT_GE(got.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<net::RoomWatching>(got[0]));
  // The start must come before any keys.
  ASSERT_TRUE(std::holds_alternative<net::MatchStart>(got[1]));
  EXPECT_EQ(std::get<net::MatchStart>(got[1]), (net::MatchStart{4242, 500}));
  std::vector<pc::KeyByte> seen[2];
  uint64_t horizon[2] = {0, 0};
  for (const net::RoomMessage& m : got) {
    if (auto* k = std::get_if<net::MatchKeys>(&m)) {
      auto& side = seen[static_cast<int>(k->side)];
      // A message has to begin exactly where the side's previous one ended, so a gap, a repeat or
      // a swapped order fails here. The horizon may stay the same but not fall.
      EXPECT_EQ(k->firstSeq, side.size());
      EXPECT_GE(k->horizon, horizon[static_cast<int>(k->side)]);
      horizon[static_cast<int>(k->side)] = k->horizon;
      side.insert(side.end(), k->keys.begin(), k->keys.end());
    }
  }
  ASSERT_EQ(seen[0].size(), left.size());
  for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(seen[0][i].time, left[i].time);
  ASSERT_EQ(seen[1].size(), 2u);
  EXPECT_EQ(seen[1][1].byte, 0xC8);
  // The last left key is at 1000 + 299 * 10 = 3990, so the final horizon is 3995.
  EXPECT_EQ(horizon[0], left.back().time + 5);
  EXPECT_EQ(horizon[1], 12'000u);
}

TEST_F(LobbyTest, ARoomHoldsThirtyTwoSpectators) {
  std::string code = FullRoom();
  for (ClientId id = 10; id < 10 + 33; ++id) {
    // Each spectator has its own address, so the limit per address plays no part.
    Connect(id, "10.1.0." + std::to_string(id));
    Say(id, net::RoomWatch{net::kRoomProtocolVersion, code});
    // Ids 10 to 41 are the 32 that fit; 42 is the one too many and gets no RoomWatching.
    EXPECT_EQ(Last<net::RoomWatching>(id).has_value(), id < 10 + 32) << id;
  }
}

TEST_F(LobbyTest, ShutdownTellsEveryoneAndForgetsThem) {
  std::string code = FullRoom();
  Connect(5, "10.0.0.5");
  Say(5, net::RoomWatch{net::kRoomProtocolVersion, code});
  Connect(6, "10.0.0.6");  // in no room yet
  lobby->Shutdown("the match server is stopping");
  // Players, a spectator and a client in no room are all told the same reason before being
  // dropped. Their queues belong to the fake links, so they can still be read after the lobby has
  // forgotten the clients.
  for (ClientId id : {1, 2, 5, 6}) {
    auto c = Last<net::RoomClosed>(id);
    ASSERT_TRUE(c) << id;
    EXPECT_EQ(c->reason, CloseReason::ServerStopping);
    EXPECT_NE(c->message.find("stopping"), std::string::npos);
  }
  EXPECT_EQ(lobby->Rooms(), 0u);
  EXPECT_EQ(lobby->Clients(), 0u);
  EXPECT_EQ(links.dropped.size(), 4u);
}

}  // namespace
}  // namespace nd::server
