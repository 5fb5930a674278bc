#pragma once
// The page's connection to the match server: the browser's WebSocket (binary frames), behind
// the same interface as the desktop's transports. The browser delivers its events between the
// page's frames; Poll hands them out and never waits, so the page's loop is never held up.
// Everything arrives, in order: what the game sends as "may be lost" simply is not.
#include <memory>
#include <string>

#include "host/net/datagram.hpp"

namespace nd::web {

// Starts connecting to `url` (ws: or wss:); the Connected event tells when it is open. Null
// with `error` set when the browser refuses the address at once.
std::unique_ptr<net::Datagram> ConnectPageWebSocket(const std::string& url, std::string& error);

}  // namespace nd::web
