#pragma once
// The one connection between two peers, as the game loop needs it: messages that may be lost
// (but arrive in order, the late ones dropped) and messages that always arrive. ENet carries
// them on the desktop; a browser transport can stand behind the same interface.
//
// A listener may hold several connections at once until one of them proves to be the player
// (its hello): events name their connection, and the handshake chooses one and drops the rest.
#include <cstdint>
#include <string>
#include <vector>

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
};

}  // namespace nd::net
