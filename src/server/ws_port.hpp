#pragma once
// The server's WebSocket port: the same messages as the UDP port, one binary frame each, over
// TCP (ws:) or with --tls-cert and --tls-key over TLS (wss:), for browsers and for desktops on
// networks that let no UDP through.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>  // before Boost 1.74's Asio, which uses std::exchange without it

#include "server/lobby.hpp"

namespace nd::server {

class WsPort : public ClientLinks {
 public:
  // Client ids this port hands out start at `firstId` and count up.
  explicit WsPort(ClientId firstId);
  ~WsPort() override;

  // Empty `cert` and `key`: plain ws:. Errors name the file or the port.
  bool Open(const std::string& bind, uint16_t port, const std::string& cert, const std::string& key,
            std::string& error);
  // Runs what is ready on the port's connections, handing messages to the lobby; never waits.
  // Returns how much it ran.
  size_t Service(Lobby& lobby);
  // Runs the port's connections as their events come, until `until`.
  void RunUntil(std::chrono::steady_clock::time_point until);
  // Has RunUntilReadable end when `socket` (another port's, open as long as this one) can be
  // read. False when the system refuses a copy of it.
  bool Watch(int socket);
  // Runs the port's connections until `until`, or until the watched socket can be read.
  void RunUntilReadable(std::chrono::steady_clock::time_point until);
  // At shutdown: lets the goodbyes out for up to `waitMs`.
  void Linger(int waitMs);

  void Send(ClientId to, const std::vector<uint8_t>& message, bool reliable) override;
  void Drop(ClientId client) override;
  uint32_t RoundTripMs(ClientId client) const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nd::server
