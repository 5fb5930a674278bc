#pragma once
// The connection a networked game runs on, as the options ask: straight to the other machine
// (--host, --join) or through a match server's room (--room, --watch).
#include <functional>
#include <memory>
#include <string>

#include "host/net/datagram.hpp"
#include "host/net/net_options.hpp"
#include "host/net/room_link.hpp"

namespace nd::net {

struct LinkCalls {
  std::function<void(const std::string&)> say;       // the connection's state, for the player
  std::function<void(const std::string&)> log;       // a line to the log: the path changed
  std::function<void(const std::string&)> roomCode;  // a new room's code, shown as K7QM-4XPZ
  std::function<bool()> cancelled;                   // true: stop waiting
  std::string settingsPath;                          // named in the message when no server is given
};

struct OpenedLink {
  std::unique_ptr<Datagram> link;
  RoomLink* room = nullptr;  // the same link, when it goes through a room
  std::string error;
  int status = 0;  // with no link: 2 for a refusal or a missing option, 1 for no connection
};

OpenedLink OpenGameLink(const NetOptions& options, const LinkCalls& calls);

// What waiting looks like to the player: "waiting for a peer on port 7464", "room K7QM-4XPZ:
// waiting for the other player".
std::string WaitingMessage(const NetOptions& options, const std::string& roomCode);

}  // namespace nd::net
