#pragma once
// The connection to the match server over WebSocket (ws:, binary frames), for networks that let
// no UDP through. Everything arrives, in order: what the game sends as "may be lost" simply is
// not.
#include <memory>
#include <string>
#include <utility>  // before Boost 1.74's Asio, which uses std::exchange without it

#include "host/net/datagram.hpp"

namespace nd::net {

// Starts connecting to `host`:`port`; the Connected event tells when the WebSocket is open.
std::unique_ptr<Datagram> ConnectWebSocket(const std::string& host, uint16_t port,
                                           std::string& error);

}  // namespace nd::net
