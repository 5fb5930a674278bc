/*
 * Agrees on a game before it starts: the joiner says hello, the host answers with a welcome or a
 * reject, and success leaves each side with an Agreement. The caller drives HandshakeSteps by
 * calling Step until it returns a result; Run does so in a blocking loop. The host tracks several
 * connections at once and takes the first whose hello it accepts. The joiner has two phases,
 * before and after its hello, told apart by whether `saidHello_` is empty.
 */
#include "host/net/handshake.hpp"

#include <algorithm>
#include <map>

#include "host/net/packet_codec.hpp"

namespace nd::net {

namespace {

using Steady = std::chrono::steady_clock;
// Used twice by the joiner: as the cap on waiting for a connection, and again in full for the
// welcome once the hello is out.
constexpr int kAnswerWaitMs = 10'000;
constexpr int kHelloWaitMs = 3'000;
constexpr auto kRepeatEvery = std::chrono::milliseconds(150);

std::string Describe(const std::string& program, uint16_t protocol) {
  return "novaduel " + program + " (protocol " + std::to_string(protocol) + ")";
}

HandshakeResult Fail(int status, std::string error) {
  HandshakeResult r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

// Close gets up to a second so that the reject can still go out before the link ends. The packet's
// text is cut to the protocol's limit, while the local result keeps all of it.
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
  // No stop tick travels as 0, and Accept compares against that value.
  w.stopTick = c.stopTick.value_or(0);
  Agreement a;
  a.welcome = Encode(w);
  link.Send(a.welcome, true);
  // The welcome has to leave now, because the start time below is reckoned from this moment: with
  // a round trip of 60 ms the host starts 30 ms from here.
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

// Turns the one-way time into whole ticks, rounded down and capped at 2: 27 ms gives 13 / 14 = 0,
// 40 ms gives 20 / 14 = 1, and 56 ms or more gives 2.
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
  // A wish of 2 means no preference, as SayHello sends it, and never clashes.
  if (hello.wantSide != 2 && static_cast<Side>(hello.wantSide) == mine) {
    return std::string("both want to fly the ") + SideName(mine) + " ship";
  }
  return "";
}

// The host waits the whole `waitMs`; a joiner waits at most 10 s to connect, so 30'000 becomes
// 10'000.
HandshakeSteps::HandshakeSteps(Datagram& link, const HandshakeConfig& config, bool host)
    : link_(link),
      c_(config),
      host_(host),
      until_(Steady::now() + std::chrono::milliseconds(
                                 host ? config.waitMs : std::min(config.waitMs, kAnswerWaitMs))) {}

std::optional<HandshakeResult> HandshakeSteps::Step(int waitMs) {
  return host_ ? HostStep(waitMs) : JoinStep(waitMs);
}

void HandshakeSteps::Status(const std::string& s) const {
  if (c_.status) c_.status(s);
}

// Connections that have not said a valid hello yet wait in `pending_`, each until a deadline.
// Anyone who can reach the port can open one, so none of them holds up the others or ends the
// wait.
std::optional<HandshakeResult> HandshakeSteps::HostStep(int waitMs) {
  Steady::time_point now = Steady::now();
  // If someone was turned away during the wait, the latest refusal is reported, since it says more
  // than that nobody came.
  if (now >= until_) return refused_ ? *refused_ : Fail(1, "no peer joined");
  if (c_.cancelled && c_.cancelled()) return Fail(1, "stopped waiting for a peer");
  // Erasing yields the next entry, so the iterator is advanced by hand only when an entry stays.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now < it->second) {
      ++it;
      continue;
    }
    link_.Drop(it->first);
    it = pending_.erase(it);
    Status("a connection said no hello in time: dropped, still waiting");
  }
  // Only the first poll may wait; the rest drain what is already queued. A result leaves the loop
  // at once, and later events stay in the link for the game.
  for (DatagramEvent e = link_.Poll(waitMs); e.type != DatagramEvent::Type::None;
       e = link_.Poll(0)) {
    if (std::optional<HandshakeResult> r = HostEvent(e)) return r;
  }
  return std::nullopt;
}

std::optional<HandshakeResult> HandshakeSteps::HostEvent(const DatagramEvent& e) {
  if (e.type == DatagramEvent::Type::Connected) {
    // A room's joiner hears that the game may begin only after us, across its own lossy line,
    // and only then says hello; the server drops its seat if it goes silent.
    pending_[e.from] =
        link_.Vouched() ? until_ : Steady::now() + std::chrono::milliseconds(kHelloWaitMs);
    Status("a peer is connecting");
    return std::nullopt;
  }
  if (e.type == DatagramEvent::Type::Disconnected) pending_.erase(e.from);
  if (e.type != DatagramEvent::Type::Received || !pending_.count(e.from)) return std::nullopt;
  // A connection gets one message to prove itself. Its entry goes before that message is judged,
  // so the deadline sweep in HostStep won't later drop a connection that is being dismissed with a
  // reason.
  pending_.erase(e.from);
  Decoded d = Decode(e.data.data(), e.data.size());
  if (!d.ok || !std::holds_alternative<Hello>(d.message)) {
    link_.Drop(e.from);
    Status("a connection did not begin with a valid hello: dropped, still waiting");
    return std::nullopt;
  }
  const Hello& hello = std::get<Hello>(d.message);
  // Without a side of its own the host yields to the joiner: Right against a wish of 0, Left
  // otherwise, 2 included.
  Side mine = c_.side.value_or(hello.wantSide == 0 ? Side::Right : Side::Left);
  if (std::string why = Disagreement(hello, c_, mine); !why.empty()) {
    link_.Dismiss(e.from, Encode(Reject{why.substr(0, kMaxTextBytes)}));
    Status(why + "; still waiting");
    // Kept for the timeout message only; a refused joiner does not end the wait, and a later
    // refusal replaces this one.
    refused_ = Fail(2, why);
    return std::nullopt;
  }
  // Must come before the welcome: Send goes to the chosen connection, and on ENet it fails while
  // none is chosen. Choosing also disconnects the others.
  link_.Choose(e.from);
  return Welcomed(link_, c_, mine);
}

std::optional<HandshakeResult> HandshakeSteps::JoinStep(int waitMs) {
  if (c_.cancelled && c_.cancelled()) {
    return Fail(1, saidHello_.empty() ? "stopped joining" : "the host did not welcome us");
  }
  if (Steady::now() >= until_) {
    return Fail(1, saidHello_.empty() ? "the host does not answer" : "the host did not welcome us");
  }
  // The hello goes out now and then unreliably meanwhile: its reliable send can wait seconds
  // for a next try after a few losses.
  if (!saidHello_.empty() && Steady::now() >= repeatAt_) {
    link_.Send(saidHello_, false);
    link_.Flush();
    repeatAt_ = Steady::now() + kRepeatEvery;
  }
  for (DatagramEvent e = link_.Poll(waitMs); e.type != DatagramEvent::Type::None;
       e = link_.Poll(0)) {
    if (std::optional<HandshakeResult> r = JoinEvent(e)) return r;
  }
  return std::nullopt;
}

std::optional<HandshakeResult> HandshakeSteps::JoinEvent(const DatagramEvent& e) {
  // Until the hello is out only a connect or disconnect matters; anything else is ignored.
  if (saidHello_.empty()) {
    if (e.type == DatagramEvent::Type::Disconnected) return Fail(1, "the host does not answer");
    if (e.type == DatagramEvent::Type::Connected) SayHello();
    return std::nullopt;
  }
  if (e.type == DatagramEvent::Type::Disconnected) return Fail(1, "the host closed the connection");
  if (e.type != DatagramEvent::Type::Received) return std::nullopt;
  Decoded d = Decode(e.data.data(), e.data.size());
  // The game's packets may overtake the welcome that starts it; they are sent again.
  if (!d.ok || std::holds_alternative<Input>(d.message)) return std::nullopt;
  if (const Reject* r = std::get_if<Reject>(&d.message)) return Fail(2, r->message);
  if (!std::holds_alternative<Welcome>(d.message)) return Fail(1, "the host did not welcome us");
  return Accept(std::get<Welcome>(d.message));
}

void HandshakeSteps::SayHello() {
  Hello hello;
  hello.program = c_.program;
  hello.wantSide = c_.side ? static_cast<uint8_t>(*c_.side) : 2;
  // The encoded bytes are kept for the repeats in JoinStep, and being non-empty they also mark the
  // second phase.
  saidHello_ = Encode(hello);
  link_.Send(saidHello_, true);
  link_.Flush();
  asked_ = Steady::now();
  repeatAt_ = asked_ + kRepeatEvery;
  // The deadline starts afresh, so time spent connecting is not taken from the wait for the
  // welcome.
  until_ = asked_ + std::chrono::milliseconds(kAnswerWaitMs);
}

HandshakeResult HandshakeSteps::Accept(const Welcome& w) {
  if (w.protocol != kProtocolVersion || w.program != c_.program) {
    return Refuse(link_, "version mismatch: the host runs " + Describe(w.program, w.protocol) +
                             ", the peer " + Describe(c_.program, kProtocolVersion));
  }
  // A host without a stop tick sent 0, so a joiner that asks for 500 refuses it. A joiner that
  // names none takes the host's.
  if (c_.stopTick && *c_.stopTick != w.stopTick) {
    return Refuse(link_, "the host stops at tick " + std::to_string(w.stopTick) +
                             ", the peer at tick " + std::to_string(*c_.stopTick));
  }
  Agreement a;
  a.start = Steady::now();
  a.seed = w.seed;
  a.mySide = w.joinerSide;
  a.stopTick = w.stopTick;
  // The larger of the link's estimate and the time from first hello to welcome, which also holds
  // any resends: 20 ms and 60 ms give 60, hence a delay of 2 ticks. The host uses its own
  // estimate, so the two delays may differ.
  a.roundTripMs = std::max<uint32_t>(
      link_.RoundTripMs(),
      static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(a.start - asked_).count()));
  a.inputDelay = c_.inputDelay.value_or(DelayForRoundTrip(a.roundTripMs));
  HandshakeResult r;
  r.agreement = a;
  return r;
}

namespace {

// Ends because Step has a deadline on either side; `waitMs` bounds how long a poll may hold up a
// cancel.
HandshakeResult Run(Datagram& link, const HandshakeConfig& c, bool host, int waitMs) {
  HandshakeSteps steps(link, c, host);
  for (;;) {
    if (std::optional<HandshakeResult> r = steps.Step(waitMs)) return *r;
  }
}

}  // namespace

HandshakeResult HostHandshake(Datagram& link, const HandshakeConfig& c) {
  return Run(link, c, true, 20);
}

HandshakeResult JoinHandshake(Datagram& link, const HandshakeConfig& c) {
  return Run(link, c, false, 20);
}

}  // namespace nd::net
