#pragma once
// The networked game on this machine, in real time: keys of this side from a source, keys of
// the other side from the link, both merged into the rollback timeline; every packet checked,
// the two timelines' hashes compared, the peer's clock followed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/net/datagram.hpp"
#include "host/net/handshake.hpp"
#include "host/net/input_log.hpp"
#include "host/net/rollback.hpp"

namespace nd::net {

// Where this side's keys come from: the window's keyboard or a replay.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Adds every key of this side earlier than `limit` (a virtual time) to `own`.
  virtual void Pull(uint64_t limit, OwnKeys& own) = 0;
};

enum class GameEnd {
  Finished,    // the agreed stop tick, or the game itself ended, on both sides
  PeerLeft,    // the peer said goodbye or disconnected
  PeerSilent,  // nothing accepted from the peer for five seconds
  Desync,      // a confirmed tick hashed differently here and there
  Refused,     // the peer refused the game after all (its options differ)
  Quit,        // this side asked to leave
};

struct NetFigures {
  std::vector<uint32_t> roundTripsMs;
  uint64_t malformed = 0;  // packets dropped, never trusted
  uint64_t hashChecks = 0;
  uint32_t longestPauseMs = 0;  // the longest this side went without looking at the network
  double seconds = 0;
  Traffic traffic;
  RollbackStats rollback;
  PathFigures path;  // through a room: the relay or the direct path, at the end
};

struct GameResult {
  GameEnd end = GameEnd::Finished;
  std::string message;     // what to tell the player
  uint64_t finalTick = 0;  // the newest tick both sides' keys are known for
  uint64_t desyncTick = 0;
  // After a desync: the first tick the two disagree at and the state's fields that differ
  // there, by name, as lines of text.
  std::string desyncReport;
  NetFigures figures;
};

struct GameHooks {
  // Called after every step with the timeline brought up to date (sound, pictures).
  std::function<void(Rollback&)> frame;
  std::function<bool()> quit;                      // true: this side leaves
  std::function<void(const std::string&)> status;  // the connection's state, when it changes
  // Nothing accepted from the peer for this long ends the game.
  std::chrono::milliseconds silenceLimit{5'000};
};

GameResult PlayNetGame(Datagram& link, const Agreement& agreement, KeySource& keys,
                       Rollback& timeline, const GameHooks& hooks);

class NetGame;

// The same game a step at a time, for a host whose loop is the browser's (animation frames and
// callbacks): each Step looks at the network without waiting and runs time on. Everything
// passed in must outlive it.
class NetGameSteps {
 public:
  NetGameSteps(Datagram& link, const Agreement& agreement, KeySource& keys, Rollback& timeline,
               const GameHooks& hooks);
  ~NetGameSteps();
  // False once the game has ended (after a desync, once the two reports were exchanged).
  bool Step();
  // How it ended; only once Step said so.
  const GameResult& Result() const;
  // The figures so far, for a line of them on the screen while the game goes on.
  NetFigures Figures() const;

 private:
  std::unique_ptr<NetGame> game_;
};

// One line of --stats figures.
std::string FormatFigures(const NetFigures& f);

}  // namespace nd::net
