#include "host/net/server_reach.hpp"

#include <chrono>

namespace nd::net {

namespace {

enum class Heard { Nothing, Answered, Gone };

Heard Listen(Datagram& link, int waitMs) {
  const DatagramEvent e = link.Poll(waitMs);
  if (e.type == DatagramEvent::Type::Connected) return Heard::Answered;
  if (e.type == DatagramEvent::Type::Disconnected) return Heard::Gone;
  return Heard::Nothing;
}

}  // namespace

std::unique_ptr<Datagram> ReachServer(std::unique_ptr<Datagram> udp,
                                      const std::function<std::unique_ptr<Datagram>()>& fallback,
                                      const ServerReach& reach, std::string& why) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto elapsedMs = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  auto say = [&reach](const std::string& s) {
    if (reach.say) reach.say(s);
  };
  std::unique_ptr<Datagram> other;
  bool tried = false, udpGone = false;
  std::string otherFailed = "the WebSocket port did not answer either";
  while (elapsedMs() < reach.giveUpAfterMs) {
    if (reach.cancelled && reach.cancelled()) {
      why = "stopped waiting for the match server";
      return nullptr;
    }
    if (!tried && (elapsedMs() >= reach.fallbackAfterMs || !udp)) {
      tried = true;
      other = fallback();
      if (!other) otherFailed = "the WebSocket connection could not be started";
    }
    const int slice = other && udp ? 10 : 20;
    if (udp) {
      const Heard h = Listen(*udp, slice);
      if (h == Heard::Answered) return udp;
      if (h == Heard::Gone) {
        udp.reset();
        udpGone = true;
      }
    }
    if (other) {
      const Heard h = Listen(*other, slice);
      if (h == Heard::Answered) return other;
      if (h == Heard::Gone) {
        other.reset();
        otherFailed = "the WebSocket port refused or closed the connection";
        if (udp) say(otherFailed + "; still waiting for UDP");
      }
    }
    if (!udp && !other && tried) break;
  }
  why = (udpGone ? std::string("the UDP connection was given up")
                 : "no answer on UDP in " + std::to_string(reach.giveUpAfterMs / 1000) + " s") +
        (tried ? ", and " + otherFailed : "");
  return nullptr;
}

}  // namespace nd::net
