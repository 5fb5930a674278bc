#pragma once
// The connection to the match server over WebSocket (ws:, binary frames), or over WebSocket in
// TLS (wss:), for networks that let no UDP through. Everything arrives, in order: what the game
// sends as "may be lost" simply is not.
#include <memory>
#include <string>
#include <utility>  // before Boost 1.74's Asio, which uses std::exchange without it

#include "host/net/datagram.hpp"

namespace nd::net {

class WebSocketLink : public Datagram {
 public:
  // Why the connection failed or ended, once it has; the Disconnected event carries it too.
  const std::string& Failure() const { return failure_; }
  // wss: the server answered with a certificate or a name that cannot be trusted. Retrying will
  // not help: the player has to name another server or trust its certificate.
  bool Untrusted() const { return untrusted_; }

 protected:
  std::string failure_;
  bool untrusted_ = false;
};

// Starts connecting to `host`:`port`; the Connected event tells when the WebSocket is open.
// With `tls` the server's certificate must chain to a certificate the system trusts (or
// SSL_CERT_FILE / SSL_CERT_DIR names) and be made out to `host`.
std::unique_ptr<WebSocketLink> ConnectWebSocket(const std::string& host, uint16_t port, bool tls);

}  // namespace nd::net
