/*
 * Plays a replay on the global machine at a chosen speed, with commands to pause, step, jump or
 * take over. Game time and playback time are tied by an anchor, the pair game0_ and play0_, from
 * which GameAt and PlayAt convert at the current speed. Whatever moves the machine or changes
 * pause or speed must set a new anchor.
 */
#include "host/web/web_player.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace nd::web {

namespace {

constexpr uint64_t kTick = machine::kGameTimerDivisor;

// The speeds, as game time over playback time: 1/4, 1/2, 1, 2, 4 and 8 times.
constexpr std::array<std::array<uint64_t, 2>, 6> kSpeeds{
    {{1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}, {8, 1}}};

}  // namespace

std::optional<PlayerKey> PlayerKeyFor(const char* code) {
  struct Entry {
    const char* code;
    PlayerKey key;
  };
  // The last field tells whether a held key repeats the command: moves do, switches do not. The
  // digits 1 to 6 give the indexes 0 to 5 of kSpeeds.
  static constexpr Entry kKeys[] = {
      {"Space", {PlayerCommand::PauseOrGo, 0, false}},
      {"ArrowLeft", {PlayerCommand::StepBack, 0, true}},
      {"ArrowRight", {PlayerCommand::StepOn, 0, true}},
      {"PageUp", {PlayerCommand::Back, WebPlayer::kJumpTicks, true}},
      {"PageDown", {PlayerCommand::On, WebPlayer::kJumpTicks, true}},
      {"Home", {PlayerCommand::ToStart, 0, false}},
      {"End", {PlayerCommand::ToEnd, 0, false}},
      {"KeyT", {PlayerCommand::TakeOver, 0, false}},
      {"Digit1", {PlayerCommand::Speed, 0, false}},
      {"Digit2", {PlayerCommand::Speed, 1, false}},
      {"Digit3", {PlayerCommand::Speed, 2, false}},
      {"Digit4", {PlayerCommand::Speed, 3, false}},
      {"Digit5", {PlayerCommand::Speed, 4, false}},
      {"Digit6", {PlayerCommand::Speed, 5, false}},
  };
  for (const Entry& e : kKeys) {
    if (std::strcmp(e.code, code) == 0) return e.key;
  }
  return std::nullopt;
}

WebPlayer::WebPlayer(host::Replay replay, uint64_t play)
    : player_(std::move(replay)), game0_(pc::PC.Now()), play0_(play) {}

uint64_t WebPlayer::GameAt(uint64_t play) const {
  // Also keeps the unsigned subtraction below from wrapping when `play` lies before the anchor.
  if (paused_ || play <= play0_) return game0_;
  const auto& [num, den] = kSpeeds[static_cast<size_t>(speed_)];
  // At 1/4 speed, 1000 units of playback after the anchor are 250 of game time; at 4 times they
  // are 4000.
  return game0_ + (play - play0_) * num / den;
}

uint64_t WebPlayer::PlayAt(uint64_t game) const {
  if (game <= game0_) return play0_;
  const auto& [num, den] = kSpeeds[static_cast<size_t>(speed_)];
  return play0_ + (game - game0_) * den / num;
}

void WebPlayer::Reanchor(uint64_t play) {
  game0_ = pc::PC.Now();
  play0_ = play;
}

// Seeks first, since the new anchor is read from the machine's time. The speaker events are
// cleared so that the passage skipped over is not heard.
void WebPlayer::Jump(uint64_t time, uint64_t play) {
  player_.Seek(time);
  if (player_.AtEnd()) paused_ = true;  // only playing on to the end hands over
  pc::PC.speakerEvents.clear();
  Reanchor(play);
}

bool WebPlayer::Command(PlayerCommand command, uint64_t value, uint64_t play) {
  if (takenOver_) return false;
  const uint64_t now = pc::PC.Now();
  const uint64_t end = player_.EndTime();
  const uint64_t ticks = value * kTick;
  switch (command) {
    case PlayerCommand::PauseOrGo:
      // Pausing is always possible, but at the end there is nothing left to play, so a paused
      // replay stays paused.
      if (!paused_ || now < end) paused_ = !paused_;
      Reanchor(play);
      return true;
    case PlayerCommand::StepBack:
      if (!paused_ || now == 0) return false;
      // Goes to the last tick boundary strictly before now. With ticks of 100 units, 250 goes to
      // 200 and 200 to 100. The check for 0 above keeps now - 1 from wrapping.
      Jump((now - 1) / kTick * kTick, play);
      return true;
    case PlayerCommand::StepOn:
      if (!paused_) return false;
      // The next boundary strictly after now: with ticks of 100 units, both 200 and 250 go to 300.
      Jump((now / kTick + 1) * kTick, play);
      return true;
    case PlayerCommand::Back:
      // Stops at the start, as the unsigned difference would wrap below 0.
      Jump(now > ticks ? now - ticks : 0, play);
      return true;
    case PlayerCommand::On:
      Jump(std::min(end, now + ticks), play);
      return true;
    case PlayerCommand::ToStart:
      Jump(0, play);
      return true;
    case PlayerCommand::ToEnd:
      paused_ = true;
      Jump(end, play);
      return true;
    case PlayerCommand::Speed:
      // Without a new anchor the time already played would be converted at the new speed: 1000
      // units played at normal speed would become 8000 at 8 times.
      Reanchor(play);
      // Values past the table take the fastest speed, since GameAt and PlayAt index it unchecked.
      speed_ = static_cast<int>(std::min<uint64_t>(value, kSpeeds.size() - 1));
      return false;
    case PlayerCommand::SeekTo:
      Jump(std::min(end, value * kTick), play);
      return true;
    case PlayerCommand::TakeOver:
      // From the moment shown the keys are the player's, at the normal speed, and the
      // recording begins with what the replay delivered up to it.
      player_.TakeOver();
      // From now on Command refuses everything and HandsOver stays false.
      takenOver_ = true;
      pc::PC.deliveredKeys = player_.DeliveredSoFar();
      paused_ = false;
      Reanchor(play);
      speed_ = kNormalSpeed;
      return true;
  }
  return false;
}

bool WebPlayer::HandsOver() const {
  // True only when the replay reached its end by playing; Jump pauses there, so seeking to the end
  // does not count.
  return !takenOver_ && !paused_ && player_.AtEnd() && pc::PC.State() == pc::RunState::Running;
}

}  // namespace nd::web
