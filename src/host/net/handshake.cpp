#include "host/net/handshake.hpp"

#include <algorithm>
#include <map>

#include "host/net/packet_codec.hpp"

namespace nd::net {

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kAnswerWaitMs = 10'000;
constexpr int kHelloWaitMs = 3'000;
constexpr auto kRepeatEvery = std::chrono::milliseconds(150);

std::string Describe(const std::string& program, uint16_t protocol) {
  return "novaduel " + program + " (protocol " + std::to_string(protocol) + ")";
}

// The next message from the peer, or none when the time is up, the peer left or the wait was
// cancelled. Malformed packets are passed over. `repeat`, when given, goes out unreliably now
// and then meanwhile: its reliable send can wait seconds for a next try after a few losses.
std::optional<Message> Await(Datagram& link, const HandshakeConfig& c, int waitMs,
                             bool& disconnected, const std::vector<uint8_t>* repeat = nullptr) {
  const auto until = Steady::now() + std::chrono::milliseconds(waitMs);
  auto repeatAt = Steady::now() + kRepeatEvery;
  while (Steady::now() < until) {
    if (c.cancelled && c.cancelled()) return std::nullopt;
    if (repeat && Steady::now() >= repeatAt) {
      link.Send(*repeat, false);
      link.Flush();
      repeatAt = Steady::now() + kRepeatEvery;
    }
    DatagramEvent e = link.Poll(20);
    if (e.type == DatagramEvent::Type::Disconnected) {
      disconnected = true;
      return std::nullopt;
    }
    if (e.type != DatagramEvent::Type::Received) continue;
    Decoded d = Decode(e.data.data(), e.data.size());
    // The game's packets may overtake the welcome that starts it; they are sent again.
    if (d.ok && !std::holds_alternative<Input>(d.message)) return d.message;
  }
  return std::nullopt;
}

HandshakeResult Fail(int status, std::string error) {
  HandshakeResult r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

HandshakeResult Refuse(Datagram& link, std::string error) {
  link.Send(Encode(Reject{error.substr(0, kMaxTextBytes)}), true);
  link.Close(1'000);
  return Fail(2, std::move(error));
}

// Tells the chosen joiner the game and agrees on it here.
HandshakeResult Welcomed(Datagram& link, const HandshakeConfig& c, Side mine) {
  Welcome w;
  w.program = c.program;
  w.seed = c.seed;
  w.joinerSide = Other(mine);
  w.stopTick = c.stopTick.value_or(0);
  Agreement a;
  a.welcome = Encode(w);
  link.Send(a.welcome, true);
  link.Flush();
  a.seed = c.seed;
  a.mySide = mine;
  a.stopTick = w.stopTick;
  a.roundTripMs = link.RoundTripMs();
  a.inputDelay = c.inputDelay.value_or(DelayForRoundTrip(a.roundTripMs));
  // The welcome takes half a round trip to arrive; the joiner starts when it does.
  a.start = Steady::now() + std::chrono::milliseconds(a.roundTripMs / 2);
  HandshakeResult r;
  r.agreement = a;
  return r;
}

}  // namespace

int DelayForRoundTrip(uint32_t roundTripMs) {
  constexpr uint32_t kTickMs = 14;
  return static_cast<int>(std::min<uint32_t>(2, roundTripMs / 2 / kTickMs));
}

// Why the host will not play with the sender of `hello`; empty when it will.
std::string Disagreement(const Hello& hello, const HandshakeConfig& c, Side mine) {
  if (hello.protocol != kProtocolVersion || hello.program != c.program) {
    return "version mismatch: the host runs " + Describe(c.program, kProtocolVersion) +
           ", the peer " + Describe(hello.program, hello.protocol);
  }
  if (hello.wantSide != 2 && static_cast<Side>(hello.wantSide) == mine) {
    return std::string("both want to fly the ") + SideName(mine) + " ship";
  }
  return "";
}

HandshakeResult HostHandshake(Datagram& link, const HandshakeConfig& c) {
  const auto until = Steady::now() + std::chrono::milliseconds(c.waitMs);
  // Connections that have not said a valid hello yet, and until when they may. Anyone who can
  // reach the port can open one, so none of them holds up the others or ends the wait.
  std::map<uint32_t, Steady::time_point> pending;
  std::optional<HandshakeResult> refused;  // the last peer turned away, if nobody else comes
  auto status = [&c](const std::string& s) {
    if (c.status) c.status(s);
  };
  for (;;) {
    Steady::time_point now = Steady::now();
    if (now >= until) return refused ? *refused : Fail(1, "no peer joined");
    if (c.cancelled && c.cancelled()) return Fail(1, "stopped waiting for a peer");
    for (auto it = pending.begin(); it != pending.end();) {
      if (now < it->second) {
        ++it;
        continue;
      }
      link.Drop(it->first);
      it = pending.erase(it);
      status("a connection said no hello in time: dropped, still waiting");
    }
    DatagramEvent e = link.Poll(20);
    if (e.type == DatagramEvent::Type::Connected) {
      pending[e.from] = Steady::now() + std::chrono::milliseconds(kHelloWaitMs);
      status("a peer is connecting");
      continue;
    }
    if (e.type == DatagramEvent::Type::Disconnected) pending.erase(e.from);
    if (e.type != DatagramEvent::Type::Received || !pending.count(e.from)) continue;
    pending.erase(e.from);
    Decoded d = Decode(e.data.data(), e.data.size());
    if (!d.ok || !std::holds_alternative<Hello>(d.message)) {
      link.Drop(e.from);
      status("a connection did not begin with a valid hello: dropped, still waiting");
      continue;
    }
    const Hello& hello = std::get<Hello>(d.message);
    Side mine = c.side.value_or(hello.wantSide == 0 ? Side::Right : Side::Left);
    if (std::string why = Disagreement(hello, c, mine); !why.empty()) {
      link.Dismiss(e.from, Encode(Reject{why.substr(0, kMaxTextBytes)}));
      status(why + "; still waiting");
      refused = Fail(2, why);
      continue;
    }
    link.Choose(e.from);
    return Welcomed(link, c, mine);
  }
}

HandshakeResult JoinHandshake(Datagram& link, const HandshakeConfig& c) {
  const auto until = Steady::now() + std::chrono::milliseconds(std::min(c.waitMs, kAnswerWaitMs));
  bool connected = false;
  while (!connected) {
    if (Steady::now() >= until) return Fail(1, "the host does not answer");
    if (c.cancelled && c.cancelled()) return Fail(1, "stopped joining");
    DatagramEvent e = link.Poll(50);
    if (e.type == DatagramEvent::Type::Disconnected) return Fail(1, "the host does not answer");
    connected = e.type == DatagramEvent::Type::Connected;
  }
  Hello hello;
  hello.program = c.program;
  hello.wantSide = c.side ? static_cast<uint8_t>(*c.side) : 2;
  const std::vector<uint8_t> saidHello = Encode(hello);
  link.Send(saidHello, true);
  link.Flush();
  const auto asked = Steady::now();
  bool gone = false;
  std::optional<Message> m = Await(link, c, kAnswerWaitMs, gone, &saidHello);
  if (m && std::holds_alternative<Reject>(*m)) return Fail(2, std::get<Reject>(*m).message);
  if (!m || !std::holds_alternative<Welcome>(*m)) {
    return Fail(1, gone ? "the host closed the connection" : "the host did not welcome us");
  }
  const Welcome& w = std::get<Welcome>(*m);
  if (w.protocol != kProtocolVersion || w.program != c.program) {
    return Refuse(link, "version mismatch: the host runs " + Describe(w.program, w.protocol) +
                            ", the peer " + Describe(c.program, kProtocolVersion));
  }
  if (c.stopTick && *c.stopTick != w.stopTick) {
    return Refuse(link, "the host stops at tick " + std::to_string(w.stopTick) +
                            ", the peer at tick " + std::to_string(*c.stopTick));
  }
  Agreement a;
  a.start = Steady::now();
  a.seed = w.seed;
  a.mySide = w.joinerSide;
  a.stopTick = w.stopTick;
  a.roundTripMs = std::max<uint32_t>(
      link.RoundTripMs(),
      static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(a.start - asked).count()));
  a.inputDelay = c.inputDelay.value_or(DelayForRoundTrip(a.roundTripMs));
  HandshakeResult r;
  r.agreement = a;
  return r;
}

}  // namespace nd::net
