// novaduel-server: rooms, relaying and spectators for networked NOVADUEL games.
#include <csignal>
#include <cstdio>
#include <ctime>

#include "server/both_ports.hpp"
#include "server/enet_port.hpp"
#include "server/lobby.hpp"
#include "server/serve_loop.hpp"
#include "server/server_options.hpp"

namespace {

// The handler may run between any two instructions, so this is the one kind of object it can
// portably write; volatile makes Serve read it afresh each round.
volatile std::sig_atomic_t gStop = 0;

// Only sets the flag: logging and closing rooms allocate and lock, which a signal handler must not
// do, so main does them once Serve returns.
void OnSignal(int) {
  gStop = 1;
}

// One line per event, stamped in UTC so that lines of several servers sort together.
void Log(const std::string& line) {
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::printf("%s %s\n", stamp, line.c_str());
  // Into a pipe or file stdout is fully buffered, and lines would otherwise sit unseen.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nd::server;
  ParsedServerOptions parsed = ParseServerOptions(argc, argv);
  if (parsed.exitStatus >= 0) return parsed.exitStatus;
  const ServerOptions& o = parsed.options;

  // The lobby keeps both ports' clients in one map by id and reads seat 0 as empty, so ids must
  // neither overlap nor be 0.
  EnetPort udp(1);
  std::string error;
  // A few places beyond the ceiling, so that a connection over it hears "server full".
  if (!udp.Open(o.bind, o.port, o.limits.maxClients + 16, error)) {
    std::fprintf(stderr, "novaduel-server: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<WsPort> ws;
  if (o.wsPort) {
    ws = std::make_unique<WsPort>(kFirstWebSocketId);
    if (!ws->Open(o.bind, o.wsPort, o.tlsCert, o.tlsKey, error)) {
      std::fprintf(stderr, "novaduel-server: %s\n", error.c_str());
      return 1;
    }
  }
  BothPorts links(udp, ws.get());
  Lobby lobby(links, o.limits, Log, SystemRandomBits);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  Log("listening on UDP port " + std::to_string(o.port) +
      (ws ? std::string(o.tlsCert.empty() ? ", WebSocket (ws:) port "
                                          : ", WebSocket (wss:) port ") +
                std::to_string(o.wsPort)
          : std::string()) +
      (o.bind.empty() ? std::string() : " at " + o.bind));
  Serve(udp, ws.get(), lobby, gStop, Pace{});
  // Counted before Shutdown, which empties the lobby.
  const size_t rooms = lobby.Rooms();
  // Shutdown hands the links a closing message for each client, so both ports are still worked
  // afterwards; returning at once could lose what is queued.
  lobby.Shutdown("the match server is stopping");
  udp.Flush();
  if (ws) ws->Linger(1'000);
  udp.Linger(1'000);
  const Counters& c = lobby.Count();
  Log("stopped: " + std::to_string(rooms) + " rooms ended; " + std::to_string(c.roomsMade) +
      " made in all, " + std::to_string(c.relayed) + " packets relayed, " +
      std::to_string(c.malformed) + " malformed and " + std::to_string(c.refused) +
      " refused dropped");
  return 0;
}
