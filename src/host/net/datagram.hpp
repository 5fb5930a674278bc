#pragma once
// The one connection between two peers, as the game loop needs it: messages that may be lost
// (but arrive in order, the late ones dropped) and messages that always arrive. ENet carries
// them on the desktop; a browser transport can stand behind the same interface.
#include <cstdint>
#include <string>
#include <vector>

namespace nd::net {

struct DatagramEvent {
  enum class Type { None, Connected, Received, Disconnected };
  Type type = Type::None;
  std::vector<uint8_t> data;  // Received only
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
};

}  // namespace nd::net
