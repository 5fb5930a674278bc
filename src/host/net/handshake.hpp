#pragma once
// Before the game: the joiner says who it is, the host checks the versions and answers with the
// game both will run (seed, sides, where to stop) or with the reason there is none.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/net/datagram.hpp"
#include "host/net/net_options.hpp"
#include "host/net/protocol.hpp"

namespace nd::net {

struct Agreement {
  uint32_t seed = 0;
  Side mySide = Side::Left;
  uint64_t stopTick = 0;  // 0: play on
  int inputDelay = 0;     // ticks, for this machine's own keys
  uint32_t roundTripMs = 0;
  std::chrono::steady_clock::time_point start;  // the real moment virtual time 0 is here
  // The host's welcome, repeated in the game until the joiner is heard from: a reliable
  // message can wait seconds for its next try after a few losses.
  std::vector<uint8_t> welcome;
};

struct HandshakeResult {
  std::optional<Agreement> agreement;
  std::string error;  // one clear message when there is no game
  int status = 0;     // 2: the two do not agree (versions, sides, options); 1: no connection
};

struct HandshakeConfig {
  std::string program;               // this program's version
  uint32_t seed = 0;                 // the host's
  std::optional<uint64_t> stopTick;  // --ticks, when given
  std::optional<Side> side;
  std::optional<int> inputDelay;
  int waitMs = 60'000;  // how long to wait for the other side at all
  // Asked now and then while waiting: true ends the wait (a closed window).
  std::function<bool()> cancelled;
  std::function<void(const std::string&)> status;  // "waiting for a peer on port 7464"
};

// The host waits for connections and plays with the first that says a valid hello; one that
// says none within 3 s, or something else first, is dropped, and one that disagrees (versions,
// sides) is told why and turned away, while the host goes on waiting.
HandshakeResult HostHandshake(Datagram& link, const HandshakeConfig& config);
HandshakeResult JoinHandshake(Datagram& link, const HandshakeConfig& config);

// Either handshake a step at a time, for a host whose loop is the browser's: each Step takes
// what the link has (waiting up to `waitMs` for it) and gives the result once there is one.
// The link and the config must outlive it.
class HandshakeSteps {
 public:
  HandshakeSteps(Datagram& link, const HandshakeConfig& config, bool host);
  std::optional<HandshakeResult> Step(int waitMs = 0);

 private:
  std::optional<HandshakeResult> HostStep(int waitMs);
  std::optional<HandshakeResult> HostEvent(const DatagramEvent& e);
  std::optional<HandshakeResult> JoinStep(int waitMs);
  std::optional<HandshakeResult> JoinEvent(const DatagramEvent& e);
  void SayHello();
  HandshakeResult Accept(const Welcome& welcome);
  void Status(const std::string& s) const;

  Datagram& link_;
  const HandshakeConfig& c_;
  bool host_;
  std::chrono::steady_clock::time_point until_;
  // The host's connections that have not said a valid hello yet, and until when they may.
  std::map<uint32_t, std::chrono::steady_clock::time_point> pending_;
  std::optional<HandshakeResult> refused_;  // the last peer turned away, if nobody else comes
  // The joiner's hello once the connection is open, and when it went.
  std::vector<uint8_t> saidHello_;
  std::chrono::steady_clock::time_point asked_, repeatAt_;
};

// The default input delay for a measured round trip: none on a local network, up to two ticks
// when the other side's keys take that long to arrive anyway.
int DelayForRoundTrip(uint32_t roundTripMs);

}  // namespace nd::net
