/*
 * Opens the link a networked game runs on. Without a server it returns an ENet link as soon as
 * that is listening or has started connecting, so the peer is still to come. With a server it
 * blocks: it connects by WebSocket alone or by UDP with a WebSocket beside it, hands that
 * connection to a RoomLink, and returns once the room is entered. A failure at any of these steps
 * gives a result with no link, an error text and a status.
 */
#include "host/net/game_link.hpp"

#include <chrono>

#include "host/net/enet_datagram.hpp"
#include "host/net/room_code.hpp"
#include "host/net/server_reach.hpp"
#include "host/net/ws_datagram.hpp"

namespace nd::net {

namespace {

constexpr int kServerAnswerMs = 10'000;
// A server that answers at all usually answers UDP within this; after it, the WebSocket port is
// tried beside UDP, for a network that blocks UDP.
constexpr int kUdpAnswerMs = 3'000;

// Polls in slices of 20 ms so that a cancel is noticed soon. False covers cancel, disconnect and
// timeout alike, and other events that arrive meanwhile are discarded.
bool WaitForConnection(Datagram& link, int waitMs, const std::function<bool()>& cancelled) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < until) {
    if (cancelled && cancelled()) return false;
    DatagramEvent e = link.Poll(20);
    if (e.type == DatagramEvent::Type::Connected) return true;
    if (e.type == DatagramEvent::Type::Disconnected) return false;
  }
  return false;
}

OpenedLink Failed(std::string error, int status) {
  OpenedLink o;
  o.error = std::move(error);
  o.status = status;
  return o;
}

}  // namespace

OpenedLink OpenGameLink(const NetOptions& o, const LinkCalls& calls) {
  std::string error;
  if (!o.ThroughServer()) {
    OpenedLink opened;
    opened.link =
        o.host ? ListenEnet(o.bind, o.port, error) : ConnectEnet(o.address, o.port, error);
    if (!opened.link) return Failed(error, 1);
    return opened;
  }
  if (o.server.empty()) return Failed(NoServerMessage(calls.settingsPath), 2);
  std::unique_ptr<Datagram> server;
  if (o.serverWay != ServerWay::Any) {
    // ws: or wss: named: the WebSocket port alone, with no UDP tried first.
    const bool tls = o.serverWay == ServerWay::SecureWebSocket;
    const std::string url =
        std::string(tls ? "wss://" : "ws://") + o.server + ":" + std::to_string(o.serverPort);
    std::unique_ptr<WebSocketLink> ws = ConnectWebSocket(o.server, o.serverPort, tls);
    if (!WaitForConnection(*ws, kServerAnswerMs, calls.cancelled)) {
      // A certificate or identity problem counts as a refusal, status 2; other failures here, a
      // cancel included, give 1.
      if (ws->Untrusted()) return Failed(ws->Failure() + " (" + url + ")", 2);
      return Failed("cannot reach the match server " + url +
                        (ws->Failure().empty() ? "" : ": " + ws->Failure()),
                    1);
    }
    server = std::move(ws);
  } else {
    std::unique_ptr<Datagram> udp = ConnectEnet(o.server, o.serverPort, error);
    if (!udp) return Failed(error, 1);
    // The WebSocket port is the one after the UDP port: 7464 gives 7465. Port 65535 has no next
    // one, so 0 stands for none and the lambda below returns null for it.
    const uint16_t wsPort = o.serverPort == 65535 ? 0 : o.serverPort + 1;
    ServerReach reach;
    reach.fallbackAfterMs = kUdpAnswerMs;
    reach.giveUpAfterMs = kServerAnswerMs;
    reach.cancelled = calls.cancelled;
    reach.say = calls.say;
    // Captures this function's locals by reference, so it must not be kept or called after the
    // function returns.
    auto webSocket = [&]() -> std::unique_ptr<Datagram> {
      if (calls.say) {
        calls.say("no answer on UDP port " + std::to_string(o.serverPort) +
                  " yet: trying the WebSocket port " + std::to_string(wsPort) + " as well");
      }
      if (!wsPort) return nullptr;
      return ConnectWebSocket(o.server, wsPort, false);
    };
    server = ReachServer(std::move(udp), webSocket, reach, error);
    if (!server) {
      return Failed("cannot reach the match server " + o.server + " (UDP port " +
                        std::to_string(o.serverPort) + ", WebSocket port " +
                        std::to_string(wsPort) + "): " + error +
                        "; is it running, and is it let through?",
                    1);
    }
  }
  auto room = std::make_unique<RoomLink>(std::move(server), true, calls.say, calls.log);
  RoomRequest request;
  // A watch code wins over a room. The room "new" sets nothing and keeps the request's default.
  if (!o.watch.empty()) {
    request.what = RoomRequest::What::Watch;
    request.code = o.watch;
  } else if (o.room != "new") {
    request.what = RoomRequest::What::Join;
    request.code = o.room;
  }
  if (calls.say) {
    calls.say(request.what == RoomRequest::What::Create
                  ? "asking " + o.server + " for a room"
                  : "looking for room " + ShowRoomCode(request.code) + " on " + o.server);
  }
  // Stays 1, no connection, unless Enter sets another value.
  int status = 1;
  if (!room->Enter(request, kServerAnswerMs, calls.cancelled, error, status)) {
    return Failed(error, status);
  }
  if (request.what == RoomRequest::What::Create && calls.roomCode) {
    calls.roomCode(ShowRoomCode(room->Code()));
  }
  OpenedLink opened;
  // The plain pointer is taken before the move below empties `room`. The link owns the object, so
  // this pointer is good only as long as the link lives.
  opened.room = room.get();
  opened.link = std::move(room);
  return opened;
}

// The code is shown as given, so pass it already formatted; without a server it is ignored.
std::string WaitingMessage(const NetOptions& o, const std::string& roomCode) {
  if (o.ThroughServer()) {
    return "room " + roomCode + ": waiting for the other player (give them the code)";
  }
  return "waiting for a peer on port " + std::to_string(o.port);
}

}  // namespace nd::net
