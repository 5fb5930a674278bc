#pragma once
// A spectator's game: both sides' confirmed keys from the match server, from the first tick,
// run on this machine without ever rolling back. A late spectator runs ahead flat out until it
// is about 1.5 s behind the newest confirmed moment, then follows at that steady delay, which
// hides the gaps of a lossy connection. It never sends keys.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/common/virtual_clock.hpp"
#include "host/net/rollback.hpp"
#include "host/net/room_link.hpp"

namespace nd::net {

enum class WatchEnd {
  Finished,    // the players' agreed stop tick, or the game ended by itself
  RoomClosed,  // the room or the server went; the game ran to its last confirmed moment
  Quit,        // the spectator left
};

struct WatchResult {
  WatchEnd end = WatchEnd::Finished;
  std::string message;
  uint32_t seed = 0;
  uint64_t finalTick = 0;      // the tick the machine stands at
  bool started = false;        // the players had agreed on a game
  double caughtUpSeconds = 0;  // how long catching up took (0: never behind)
};

struct WatchHooks {
  std::function<void(Rollback&)> frame;  // after every step, the machine brought up to date
  std::function<bool()> quit;
  std::function<void(const std::string&)> status;
};

class Spectator {
 public:
  // How far behind the newest confirmed moment the picture follows.
  static constexpr uint64_t kDelay = pc::kPitHz * 3 / 2;
  // Catching up, the machine runs this much virtual time a step at most, so that a window
  // still draws and hears its events.
  static constexpr uint64_t kCatchUpStep = pc::kPitHz / 4;

  explicit Spectator(RoomLink& link);
  ~Spectator();
  // Runs until the game ends, the room goes or hooks.quit says so. The timeline is made once
  // the players' game is known.
  WatchResult Run(const WatchHooks& hooks);
  // Run a step at a time, for a host whose loop is the browser's: the result once it ends.
  std::optional<WatchResult> StepRun(const WatchHooks& hooks, int waitMs = 0);
  Rollback* Timeline() { return timeline_.get(); }
  const Rollback* Timeline() const { return timeline_.get(); }
  // The players' seed once their game is known, else 0.
  uint32_t Seed() const { return start_ ? start_->seed : 0; }

 private:
  void OnMatch(const RoomMessage& m);
  // One step of the picture; true once the game has reached its end.
  bool Step(const WatchHooks& hooks);
  uint64_t Stop() const;
  WatchResult Ended(WatchEnd end, std::string message) const;

  RoomLink& link_;
  std::optional<MatchStart> start_;
  std::unique_ptr<Rollback> timeline_;
  std::vector<pc::KeyByte> pending_[2];  // keys that came before the game was known
  uint64_t horizon_[2] = {0, 0};
  size_t received_[2] = {0, 0};
  host::VirtualClock clock_;
  std::chrono::steady_clock::time_point began_, caughtUp_;
  bool behind_ = true;
  bool closed_ = false;
  bool begun_ = false;
};

}  // namespace nd::net
