#pragma once
// The lobby's one view of both ports: ids from the WebSocket port start high, the rest are
// ENet's.
#include "server/enet_port.hpp"
#include "server/ws_port.hpp"

namespace nd::server {

inline constexpr ClientId kFirstWebSocketId = ClientId{1} << 62;

class BothPorts : public ClientLinks {
 public:
  BothPorts(EnetPort& udp, WsPort* ws) : udp_(udp), ws_(ws) {}
  void Send(ClientId to, const std::vector<uint8_t>& m, bool reliable) override {
    Port(to).Send(to, m, reliable);
  }
  void Drop(ClientId c) override { Port(c).Drop(c); }
  uint32_t RoundTripMs(ClientId c) const override {
    return c >= kFirstWebSocketId ? 0 : udp_.RoundTripMs(c);
  }
  std::optional<net::PeerEndpoint> PublicEndpoint(ClientId c) const override {
    if (c >= kFirstWebSocketId) return std::nullopt;
    return udp_.PublicEndpoint(c);
  }

 private:
  ClientLinks& Port(ClientId c) {
    if (c >= kFirstWebSocketId && ws_) return *ws_;
    return udp_;
  }
  EnetPort& udp_;
  WsPort* ws_;
};

}  // namespace nd::server
