#pragma once
// A UDP endpoint as the match server sees a player: the public address and port of its home
// router's mapping, which the other player sends to for the direct path.
#include <array>
#include <cstdint>
#include <string>

namespace nd::net {

struct PeerEndpoint {
  std::array<uint8_t, 4> ipv4{};  // in the order they are written: 192.0.2.7 is {192, 0, 2, 7}
  uint16_t port = 0;
  bool operator==(const PeerEndpoint&) const = default;

  // An address one host answers at: not "this network" (0.x.x.x), not multicast, not the
  // reserved block with the broadcast address. The direct path sends only to these, whatever a
  // server says.
  bool Unicast() const { return ipv4[0] != 0 && ipv4[0] < 224; }

  std::string Text() const {
    return std::to_string(ipv4[0]) + "." + std::to_string(ipv4[1]) + "." + std::to_string(ipv4[2]) +
           "." + std::to_string(ipv4[3]) + ":" + std::to_string(port);
  }
};

}  // namespace nd::net
