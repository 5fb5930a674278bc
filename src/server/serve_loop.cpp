#include "server/serve_loop.hpp"

#include <poll.h>

#include <cstdio>
#include <thread>

#include "server/steady_ms.hpp"

namespace nd::server {

namespace {

using Clock = std::chrono::steady_clock;

// Without a WebSocket port there is only the UDP socket to wait for.
void WaitForUdp(int socket, Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  pollfd p{socket, POLLIN, 0};
  if (left.count() > 0) poll(&p, 1, static_cast<int>(left.count()));  // EINTR: the loop looks
}

}  // namespace

void Serve(EnetPort& udp, WsPort* ws, Lobby& lobby, const volatile std::sig_atomic_t& stop,
           const Pace& pace) {
  // Without the watch the loop would still come round, but only every `pace.idle`.
  if (ws && !ws->Watch(udp.Socket())) {
    std::fprintf(stderr, "novaduel-server: cannot watch the UDP port beside the WebSocket one\n");
  }
  while (!stop) {
    const Clock::time_point start = Clock::now();
    const int64_t now = SteadyMs(start);
    size_t heard = udp.Service(lobby, now);
    if (ws) heard += ws->Service(lobby);
    lobby.Tick(now);
    // What this round queued goes now, not at the start of the next round.
    udp.Flush();
    if (stop) break;
    if (heard > 0 && heard < pace.enough) {
      // More is likely on its way: let a batch gather (the WebSocket port goes on meanwhile).
      if (ws) {
        ws->RunUntil(start + pace.batch);
      } else {
        std::this_thread::sleep_until(start + pace.batch);
      }
    }
    const Clock::time_point until = Clock::now() + pace.idle;
    if (ws) {
      ws->RunUntilReadable(until);
    } else {
      WaitForUdp(udp.Socket(), until);
    }
  }
}

}  // namespace nd::server
