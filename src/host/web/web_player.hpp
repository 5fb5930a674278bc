#pragma once
// The page's replay player: a replay opened by address plays in it, at six speeds, paused,
// stepped a tick at a time and sought anywhere, with the window's keys. Game time follows
// playback time (the page's clock, in which the sound is laid out) at the speed's rate and
// stands still while paused.
#include <cstdint>
#include <optional>

#include "host/replay/player_command.hpp"
#include "host/replay/replay_player.hpp"
#include "machine/costs.hpp"

namespace nd::web {

using host::PlayerCommand;
using host::PlayerKey;

// The player's key for a KeyboardEvent code, as the window has them.
std::optional<PlayerKey> PlayerKeyFor(const char* code);

class WebPlayer {
 public:
  static constexpr int kNormalSpeed = 2;
  static constexpr uint64_t kJumpTicks = 10 * pc::kPitHz / machine::kGameTimerDivisor;  // 10 s

  // Boots the machine with the replay's seed; playback time `play` is its start.
  WebPlayer(host::Replay replay, uint64_t play);

  // Game time at playback time `play`, and back.
  uint64_t GameAt(uint64_t play) const;
  uint64_t PlayAt(uint64_t game) const;
  // From playback time `play` on, game time runs on from where the machine is.
  void Reanchor(uint64_t play);

  // Carries out `command` at playback time `play`; true when the sound must start afresh
  // (a jump, a pause, going on).
  bool Command(PlayerCommand command, uint64_t value, uint64_t play);
  // Played on to its end, the replay hands the keys over, as a straight one does.
  bool HandsOver() const;
  bool TakenOver() const { return takenOver_; }

  host::ReplayPlayer& Replay() { return player_; }
  const host::ReplayPlayer& Replay() const { return player_; }
  bool Paused() const { return paused_; }
  int Speed() const { return speed_; }

 private:
  void Jump(uint64_t time, uint64_t play);

  host::ReplayPlayer player_;
  uint64_t game0_ = 0;
  uint64_t play0_ = 0;
  int speed_ = kNormalSpeed;
  bool paused_ = false;
  bool takenOver_ = false;
};

}  // namespace nd::web
