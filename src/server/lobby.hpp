#pragma once
// The match server's rooms, whatever carries the messages: clients come, send messages and go;
// the lobby answers, seats them, relays the two players' game packets to each other, keeps each
// side's keys for the spectators and ends rooms by its rules. It runs no game. Time comes in as
// milliseconds of a steady clock, so every rule can be tried without waiting.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/net/room_protocol.hpp"
#include "server/key_stream.hpp"
#include "server/rate_limit.hpp"

namespace nd::server {

using ClientId = uint64_t;

// What carries the messages: ENet for UDP clients, WebSocket for the others.
class ClientLinks {
 public:
  virtual ~ClientLinks() = default;
  virtual void Send(ClientId to, const std::vector<uint8_t>& message, bool reliable) = 0;
  // Closes the connection once what is queued for it has gone; the lobby has forgotten it.
  virtual void Drop(ClientId client) = 0;
  virtual uint32_t RoundTripMs(ClientId client) const = 0;
  // Where a client's UDP datagrams come from as seen here (its home router's mapping); none for
  // a client on a transport without UDP.
  virtual std::optional<net::PeerEndpoint> PublicEndpoint(ClientId) const { return std::nullopt; }
};

struct Limits {
  size_t maxRooms = 2'000;
  size_t maxClients = 4'000;
  size_t maxPerAddress = 64;  // connections from one address at once
  size_t maxSpectators = 32;  // a room's
  uint32_t createsPerMinute = 10;
  uint32_t failedJoinsPerMinute = 20;
  int64_t idleMs = net::kClientIdleMs;
  int64_t waitingRoomMs = 120'000;  // a room without a second player
  int64_t emptyRoomMs = 10'000;     // a room both players have left
  int64_t scanMs = 100;  // how often the rules are applied and spectators sent their keys
};

struct Counters {
  uint64_t malformed = 0;  // messages that did not decode, or said what a client may not say
  uint64_t refused = 0;    // game packets not relayed: lies, wrong sender, no room
  uint64_t relayed = 0;
  uint64_t relayedBytes = 0;
  uint64_t roomsMade = 0;
};

class Lobby {
 public:
  // `log` takes one line per room event; `codeBits` gives random bits for new codes.
  Lobby(ClientLinks& links, Limits limits, std::function<void(const std::string&)> log,
        std::function<uint64_t()> codeBits);
  ~Lobby();

  // A new connection from `address` (the host part, for the limits) and `endpoint` (for the
  // log). False: the server is full or that address has too many; the caller sends `refusal`
  // and closes it.
  bool Connect(ClientId id, const std::string& address, const std::string& endpoint, int64_t nowMs,
               std::vector<uint8_t>& refusal);
  void Receive(ClientId id, const uint8_t* data, size_t size, int64_t nowMs);
  void Disconnect(ClientId id, int64_t nowMs);
  // Expiry, idle clients, spectators' keys; call it every few milliseconds.
  void Tick(int64_t nowMs);
  // Ends every room, telling each client `message`.
  void Shutdown(const std::string& message);

  const Counters& Count() const { return counters_; }
  size_t Rooms() const;
  size_t Clients() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Counters counters_;
};

// 64 bits from the system's random generator.
uint64_t SystemRandomBits();

}  // namespace nd::server
