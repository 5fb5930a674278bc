#pragma once
// The server's one thread, in rounds: each hears both ports, applies the lobby's rules and
// sends what it queued; then the loop sleeps until a packet comes, never spinning.
#include <chrono>
#include <csignal>

#include "server/enet_port.hpp"
#include "server/lobby.hpp"
#include "server/ws_port.hpp"

namespace nd::server {

struct Pace {
  // While packets keep coming, rounds begin no closer together than this, so that each hears a
  // batch: ENet walks every peer of the port in each round, the same work for one packet as
  // for a hundred. It is also the longest a packet waits for its round.
  std::chrono::microseconds batch{1'000};
  // A round that heard this many datagrams has paid for its walk already: the next begins as
  // soon as more has come, for a sleep would only add to the delay (and, on a core shared with
  // other work, risk the core).
  size_t enough = 64;
  // The longest sleep when nothing comes: ENet's resends and pings and the lobby's rules
  // (expiry, idle clients, the spectators' keys) run at least this often.
  std::chrono::milliseconds idle{10};
};

// Runs rounds until `stop` is set (by a signal). `ws` may be null.
void Serve(EnetPort& udp, WsPort* ws, Lobby& lobby, const volatile std::sig_atomic_t& stop,
           const Pace& pace);

}  // namespace nd::server
