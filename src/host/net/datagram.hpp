#pragma once
// The one connection between two peers, as the game loop needs it: messages that may be lost
// (but arrive in order, the late ones dropped) and messages that always arrive. ENet carries
// them on the desktop; a browser transport can stand behind the same interface.
//
// A listener may hold several connections at once until one of them proves to be the player
// (its hello): events name their connection, and the handshake chooses one and drops the rest.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/net/endpoint.hpp"

namespace nd::net {

struct DatagramEvent {
  enum class Type { None, Connected, Received, Disconnected };
  Type type = Type::None;
  std::vector<uint8_t> data;  // Received only
  uint32_t from = 0;          // the connection, for a listener that holds several
  // Disconnected only: empty when the other side closed the connection, otherwise why the
  // transport gave up on it.
  std::string why = {};
};

struct Traffic {
  uint64_t sentBytes = 0;  // on the wire, headers of the transport included
  uint64_t receivedBytes = 0;
};

// Which way a game's packets go, for --stats and the status line; a connection with one way
// only leaves `inUse` empty.
struct PathFigures {
  std::string inUse;  // "direct" or "relay"
  uint32_t toDirect = 0, toRelay = 0;
  uint64_t refused = 0;  // direct datagrams not from the room's other player
  uint64_t late = 0;     // packets that came after newer ones by the other way
};

// Plain datagrams on a transport's own UDP socket, to and from others than its peer: the way
// two players behind home routers try to reach each other, from the very socket whose mapping
// the server saw.
class RawDatagrams {
 public:
  virtual ~RawDatagrams() = default;
  virtual bool SendTo(const PeerEndpoint& to, const std::vector<uint8_t>& bytes) = 0;
  // Datagrams that `ours` claims go to `take` instead of the transport, while it polls.
  using Claim = std::function<bool(const uint8_t* data, size_t size)>;
  using Take = std::function<void(const PeerEndpoint& from, const uint8_t* data, size_t size)>;
  virtual void Listen(Claim ours, Take take) = 0;
};

class Datagram {
 public:
  virtual ~Datagram() = default;
  // Waits up to `timeoutMs` for the next event; Type::None when nothing happened.
  virtual DatagramEvent Poll(int timeoutMs) = 0;
  // Queues a message to the peer; false when there is no peer.
  virtual bool Send(const std::vector<uint8_t>& message, bool reliable) = 0;
  // Sends what is queued now rather than at the next Poll.
  virtual void Flush() = 0;
  // Says goodbye and lets the reliable messages still queued go out, for at most `waitMs`.
  virtual void Close(int waitMs) = 0;
  virtual Traffic Counted() const = 0;
  // The transport's own round-trip estimate, 0 when it has none yet.
  virtual uint32_t RoundTripMs() const = 0;

  // For a listener holding several connections; a link of one connection has only that one.
  // Makes `connection` the peer of Send and every later event; the others are dropped and new
  // ones refused.
  virtual void Choose(uint32_t /*connection*/) {}
  // Sends a reliable message to a connection not chosen, then closes it.
  virtual void Dismiss(uint32_t /*connection*/, const std::vector<uint8_t>& /*farewell*/) {}
  // Closes a connection not chosen at once.
  virtual void Drop(uint32_t /*connection*/) {}
  // True when every connection was let in by someone who checked it first (a match server
  // seats only the player who had the room's code, and drops a silent one itself): such a
  // connection is not dropped for a slow hello, which may have a lossy line to cross.
  virtual bool Vouched() const { return false; }

  // The transport's socket for plain datagrams; none when it has no UDP socket of its own.
  virtual RawDatagrams* Raw() { return nullptr; }
  virtual PathFigures Paths() const { return {}; }
};

}  // namespace nd::net
