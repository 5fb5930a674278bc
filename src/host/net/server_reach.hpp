#pragma once
// The first way to a match server that answers: UDP from the start and, once UDP has been
// quiet for a while, the WebSocket port beside it, for networks that let no UDP through. UDP
// goes on trying meanwhile: on a lossy line its answer comes late (ENet sends its connection
// request again after 0.5, 1.5, 3.5 and 7.5 s), and a WebSocket port that is not there must not
// cost the game.
#include <functional>
#include <memory>
#include <string>

#include "host/net/datagram.hpp"

namespace nd::net {

struct ServerReach {
  int fallbackAfterMs = 3'000;  // UDP alone until then
  int giveUpAfterMs = 10'000;   // from the start
  std::function<bool()> cancelled;
  std::function<void(const std::string&)> say;  // when the fallback is tried, and how it fared
};

// `udp` is on its way; `fallback` opens the other way when it is time. The connection that
// answered first, or none with `why` set.
std::unique_ptr<Datagram> ReachServer(std::unique_ptr<Datagram> udp,
                                      const std::function<std::unique_ptr<Datagram>()>& fallback,
                                      const ServerReach& reach, std::string& why);

}  // namespace nd::net
