#pragma once
// The command-line options of a networked game, shared by the window and the headless peer.
#include <cstdint>
#include <optional>
#include <string>

#include "host/net/protocol.hpp"
#include "host/net/room_protocol.hpp"

namespace nd::net {

// How the match server is reached: HOST tries UDP (ENet) and falls back to the WebSocket port
// beside it; ws://HOST and wss://HOST go to the WebSocket port at once, wss: over TLS.
enum class ServerWay { Any, WebSocket, SecureWebSocket };

struct NetOptions {
  bool host = false;    // --host [PORT]
  bool join = false;    // --join HOST[:PORT]
  std::string address;  // the host to join
  uint16_t port = kDefaultPort;
  std::string bind;               // --bind ADDR: where the host listens (default: everywhere)
  std::optional<Side> side;       // --side left|right
  std::optional<int> inputDelay;  // --input-delay 0..2 ticks
  bool stats = false;             // --stats
  // Through a match server: --room new hosts (host is set), --room CODE joins (join is set).
  std::string room;    // "new", or the code as ParseRoomCode gives it
  std::string watch;   // --watch CODE: a spectator of that room
  std::string server;  // --server HOST[:PORT] or (w)ss://HOST[:PORT], or the [online] setting
  uint16_t serverPort = kDefaultServerPort;  // the WebSocket port for ws: and wss:
  ServerWay serverWay = ServerWay::Any;
  std::string settingsPath;  // where the [online] setting is read, for the message without one

  bool Networked() const { return host || join; }
  bool Online() const { return Networked() || !watch.empty(); }
  bool ThroughServer() const { return !room.empty() || !watch.empty(); }
};

// "HOST[:PORT]", "ws://HOST[:PORT]" or "wss://HOST[:PORT]" of the match server into o.server,
// o.serverPort (7465 for HOST; for the others the URL's own, 80 or 443) and o.serverWay.
void ParseServerAddress(NetOptions& o, const std::string& text);
// The port a server address of that form means when it names none.
uint16_t UsualServerPort(ServerWay way);
// "new" or a room code; throws with a message for anything else.
std::string ParseRoomOption(const std::string& text);
// The message for --room or --watch without a server named.
std::string NoServerMessage(const std::string& settingsPath);

// If argv[i] is one of the network options, takes it (and its value, moving i on) and returns
// true. Throws std::runtime_error with the message for a bad value or a clash.
bool TakeNetOption(NetOptions& o, int argc, char** argv, int& i);

// "HOST" or "HOST:PORT" into o.address and o.port.
void ParseJoinAddress(NetOptions& o, const std::string& text);
uint16_t ParsePort(const std::string& text);
int ParseInputDelay(const std::string& text);
Side ParseSide(const std::string& text);

// The --join host and the --bind address looked up before anything starts, so that one that
// cannot be used is bad input: empty when both are fine, else "--bind 300.1.1.1: cause".
std::string AddressProblem(const NetOptions& o);

inline constexpr const char* kNetUsage =
    "  --host [PORT]     host a game for one peer on PORT (default 7464), flying the left ship\n"
    "  --join HOST[:PORT] join a hosted game, flying the right ship\n"
    "  --side left|right fly the other ship instead\n"
    "  --bind ADDR       the address the host listens on (default: every interface)\n"
    "  --input-delay N   hold your own keys back N ticks, 0 to 2 (default: by round trip)\n"
    "  --stats           at the end: round trip, rollbacks and traffic\n"
    "  --room new|CODE   make a room on the match server (printing its code) or join one\n"
    "  --watch CODE      watch a room's game as a spectator\n"
    "  --server HOST[:PORT] the match server (default port 7465); ws://HOST[:PORT] or\n"
    "                    wss://HOST[:PORT]: its WebSocket port (its own is 7466; the URL's\n"
    "                    default is 80 or 443), wss: over TLS\n";

}  // namespace nd::net
