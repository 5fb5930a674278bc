#pragma once
// The datagram connection on ENet: one peer, channel 0 reliable, channel 1 unreliable and
// sequenced.
#include <memory>
#include <string>

#include "host/net/datagram.hpp"

namespace nd::net {

// Waits for one peer on `port` at `bindAddress` (empty: every interface). Null with `error`
// set when the port cannot be opened.
std::unique_ptr<Datagram> ListenEnet(const std::string& bindAddress, uint16_t port,
                                     std::string& error);
// Starts connecting to `host`:`port`; the Connected event tells when it is done.
std::unique_ptr<Datagram> ConnectEnet(const std::string& host, uint16_t port, std::string& error);

}  // namespace nd::net
