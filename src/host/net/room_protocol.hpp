#pragma once
// What a client and the match server say to each other, beside the game's own packets that the
// server relays between the two players of a room. The same messages travel over ENet (UDP) and
// over WebSocket (binary frames, one message each), so nothing here relies on the transport's
// own sessions: a message names everything it needs. Every message starts with the magic 'N',
// 'R' (the game's packets start with 'N', 'D'), then a kind, then the kind's fields.
#include <cstdint>
#include <string>
#include <vector>

#include "host/net/endpoint.hpp"
#include "host/net/protocol.hpp"

namespace nd::net {

inline constexpr uint16_t kRoomProtocolVersion = 1;
inline constexpr uint16_t kDefaultServerPort = 7465;
inline constexpr uint16_t kDefaultWebSocketPort = 7466;
inline constexpr uint8_t kRoomMagic1 = 'R';

// A client that has said nothing for this long is dropped; a waiting client says KeepAlive.
inline constexpr int kClientIdleMs = 10'000;
inline constexpr int kKeepAliveMs = 2'000;
// Keys carried by one MatchKeys message, so that it stays under the datagram limit.
inline constexpr size_t kMaxMatchKeys = 128;

enum class RoomKind : uint8_t {
  Create = 1,       // client -> server: a new room, with me in its first seat (I host the game)
  Join = 2,         // client -> server: the second seat of a room
  Watch = 3,        // client -> server: watch a room
  KeepAlive = 4,    // client -> server: still here, nothing to say
  Created = 5,      // server -> creator: the room's code
  Ready = 6,        // server -> both players: the room is full, the game's handshake may begin
  Refused = 7,      // server -> client: no room for this request, and why
  Closed = 8,       // server -> client: the room ends for this client, and why
  Watching = 9,     // server -> spectator: you watch this room
  MatchStart = 10,  // server -> spectator: the game the players agreed on
  MatchKeys = 11,   // server -> spectator: one side's confirmed keys, in that side's order
  Introduce = 12,   // server -> both players: the other's public address, for the direct path
};

enum class RefuseReason : uint8_t {
  UnknownRoom = 1,
  RoomFull = 2,      // both seats taken (or the game began) or no spectator place left
  ServerFull = 3,    // the server's ceiling of rooms or connections
  TooManyTries = 4,  // this address's rate of creations or failed joins
  WrongVersion = 5,  // another room protocol
  NotAllowed = 6,    // a request that makes no sense now (a second request, say)
};

enum class CloseReason : uint8_t {
  Ended = 1,    // the players have left; the room is gone
  Expired = 2,  // nobody came to play
  ServerStopping = 3,
  Idle = 4,      // this client said nothing for too long
  PeerLeft = 5,  // the other player's connection is gone
};

struct RoomCreate {
  uint16_t protocol = kRoomProtocolVersion;
  bool operator==(const RoomCreate&) const = default;
};
struct RoomJoin {
  uint16_t protocol = kRoomProtocolVersion;
  std::string code;  // 8 characters of the code alphabet, upper case
  bool operator==(const RoomJoin&) const = default;
};
struct RoomWatch {
  uint16_t protocol = kRoomProtocolVersion;
  std::string code;
  bool operator==(const RoomWatch&) const = default;
};
struct RoomKeepAlive {
  bool operator==(const RoomKeepAlive&) const = default;
};
struct RoomCreated {
  std::string code;
  bool operator==(const RoomCreated&) const = default;
};
struct RoomReady {
  uint32_t peerRoundTripMs = 0;  // the other player's round trip to the server
  bool operator==(const RoomReady&) const = default;
};
struct RoomRefused {
  RefuseReason reason = RefuseReason::UnknownRoom;
  std::string message;
  bool operator==(const RoomRefused&) const = default;
};
struct RoomClosed {
  CloseReason reason = CloseReason::Ended;
  std::string message;
  bool operator==(const RoomClosed&) const = default;
};
struct RoomWatching {
  std::string code;
  bool operator==(const RoomWatching&) const = default;
};
struct MatchStart {
  uint32_t seed = 0;
  uint64_t stopTick = 0;  // 0: the players play on
  bool operator==(const MatchStart&) const = default;
};
struct MatchKeys {
  Side side = Side::Left;
  uint32_t firstSeq = 0;          // the number of keys[0] in the side's own order
  std::vector<pc::KeyByte> keys;  // times never go backwards and never pass `horizon`
  uint64_t horizon = 0;           // no key of this side earlier than this will follow
  bool operator==(const MatchKeys&) const;
};

// Sent to both players of a room after Ready when both came over UDP: each may then try to reach
// the other directly (both send probes from the socket the server saw), the relay going on
// beside it. The token is the room's secret: every datagram of the direct path carries it, so
// that one from anybody but the room's other player is refused. A client that does not know
// this kind drops it and plays through the relay.
struct RoomIntroduce {
  PeerEndpoint peer;  // the other player's address, as the server sees it
  uint64_t token = 0;
  uint8_t seat = 0;  // the receiver's own: 0 made the room, 1 joined it
  bool operator==(const RoomIntroduce&) const = default;
};

}  // namespace nd::net
