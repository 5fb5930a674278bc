#include "host/web/web_game.hpp"

#include <algorithm>

#include "machine/boot.hpp"

namespace nd::web {

using pc::PC;

namespace {

constexpr uint64_t kMaxCatchUp = pc::kPitHz / 4;
// Far more writes than the first seconds make: a page that never sets up its audio cannot make
// the list grow without end.
constexpr size_t kMaxEarlyWrites = 1 << 16;
// Counter 2 in its square-wave mode, as a tone is set up: what brings the speaker back to the
// machine's state after a jump or a pause.
constexpr uint16_t kPit2SquareWave = 0xB6;

}  // namespace

WebGame::WebGame(const WebConfig& config, double ms)
    : seed_(config.replayPlayer ? config.replay.seed : config.seed),
      replay_(config.replayPlayer ? host::Replay{} : config.replay),
      keyboard_([](uint64_t time, uint8_t byte) { PC.QueueKey(time, byte); }) {
  if (config.replayPlayer) {
    player_ = std::make_unique<WebPlayer>(config.replay, PC.Now());
  } else {
    machine::Boot({config.seed, true});
    PC.recordKeys = true;
  }
  play_ = PC.Now();
  clock_.Anchor(At(ms), play_);
}

uint64_t WebGame::SoundTime() const {
  return player_ ? play_ : PC.Now();
}

void WebGame::Reanchor(double ms) {
  play_ = player_ ? std::max(play_, player_->PlayAt(PC.Now())) : PC.Now();
  clock_.Anchor(At(ms), play_);
  if (player_) player_->Reanchor(play_);
}

host::VirtualClock::Clock::time_point WebGame::At(double ms) const {
  using namespace std::chrono;
  return host::VirtualClock::Clock::time_point(
      duration_cast<host::VirtualClock::Clock::duration>(duration<double, std::milli>(ms)));
}

bool WebGame::Stopped() const {
  return PC.State() != pc::RunState::Running;
}

bool WebGame::Watching() const {
  if (player_) return !player_->TakenOver();
  return scripted_ < replay_.keys.size() ||
         (replay_.endTick && PC.TimerInterrupts() < *replay_.endTick);
}

void WebGame::Press(input::PcKey key, double ms) {
  events_.push_back({Kind::Press, key, ms});
}
void WebGame::Release(input::PcKey key, double ms) {
  events_.push_back({Kind::Release, key, ms});
}
void WebGame::ReleaseAll(double ms) {
  events_.push_back({Kind::ReleaseAll, input::kNoKey, ms});
}

void WebGame::Schedule(const Event& e, uint64_t at, bool watching) {
  if (watching && e.kind != Kind::ReleaseAll) return;
  auto pending = [&](input::PcKey key) {
    uint64_t last = 0;
    for (const Due& d : due_) {
      if (d.key == key) last = std::max(last, d.at);
    }
    return last;
  };
  auto add = [&](Kind kind, input::PcKey key, uint64_t time) {
    const auto place = std::upper_bound(due_.begin(), due_.end(), time,
                                        [](uint64_t t, const Due& d) { return t < d.at; });
    due_.insert(place, {kind, key, time});
  };
  // Held at least a tick: a poll of the keys falls between the press and the release.
  auto releaseAt = [&](input::PcKey key, uint64_t time) {
    return std::max({time, pressedAt_[key] + machine::kGameTimerDivisor, pending(key)});
  };
  switch (e.kind) {
    case Kind::Press:
      // After a release still waiting, so the key goes up and down again in order.
      at = std::max(at, pending(e.key));
      pressedAt_[e.key] = at;
      add(Kind::Press, e.key, at);
      break;
    case Kind::Release:
      add(Kind::Release, e.key, releaseAt(e.key, at));
      break;
    case Kind::ReleaseAll:
      for (input::PcKey key : keyboard_.HeldKeys()) add(Kind::Release, key, releaseAt(key, at));
      for (const Due& d : std::vector<Due>(due_)) {
        if (d.kind == Kind::Press) add(Kind::Release, d.key, releaseAt(d.key, d.at));
      }
      break;
  }
}

void WebGame::Deliver(uint64_t target) {
  size_t n = 0;
  for (; n < due_.size() && due_[n].at <= target; ++n) {
    const Due& d = due_[n];
    if (d.kind == Kind::Press) {
      keyboard_.Press(d.key, d.at);
    } else if (keyboard_.Held(d.key)) {
      keyboard_.Release(d.key, d.at);
    }
  }
  due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(n));
}

void WebGame::RunTo(uint64_t target) {
  target = std::max(target, PC.Now());
  const bool watching = Watching();
  while (!player_ && scripted_ < replay_.keys.size() && replay_.keys[scripted_].time <= target) {
    PC.QueueKey(replay_.keys[scripted_].time, replay_.keys[scripted_].byte);
    ++scripted_;
  }
  for (const Event& e : events_) {
    // Never at the moment already run to: a key queued there now would reach the program after
    // what ran at that moment, where a replay of the recording delivers it before.
    Schedule(e, std::max(std::min(GameAt(clock_.VirtualAt(At(e.ms))), target), PC.Now() + 1),
             watching);
  }
  events_.clear();
  Deliver(target);
  keyboard_.RepeatUntil(target);
  if (player_ && watching) {
    player_->Replay().RunUntil(target);
  } else {
    PC.RunUntil(target);
  }
  // Silent while paused: what a step or a settle runs is not heard.
  if (player_ && player_->Paused()) PC.speakerEvents.clear();
  // The speaker's writes are laid out in playback time, so that at another speed they come at
  // that rate.
  for (pc::SpeakerEvent& e : PC.speakerEvents) e.time = PlayAt(e.time);
  if (speaker_) {
    for (const pc::SpeakerEvent& e : PC.speakerEvents) speaker_->Feed(e);
    speaker_->RenderUntil(SoundTime(), sound_);
  } else if (!soundDecided_ && early_.size() < kMaxEarlyWrites) {
    early_.insert(early_.end(), PC.speakerEvents.begin(), PC.speakerEvents.end());
  }
  PC.speakerEvents.clear();
}

void WebGame::StartSound(uint32_t sampleRate) {
  if (soundDecided_) return;
  soundDecided_ = true;
  if (sampleRate != 0) {
    // Full scale: the page's own volume control sets the loudness, never the game's.
    speaker_.emplace(pc::SpeakerRendererConfig{sampleRate, 1.0f});
    for (const pc::SpeakerEvent& e : early_) speaker_->Feed(e);
    // What sounded before the page could play it is past; the sound starts now.
    speaker_->RenderUntil(SoundTime(), sound_);
    sound_.clear();
  }
  early_.clear();
  early_.shrink_to_fit();
}

void WebGame::Frame(double ms) {
  if (!Running()) {
    // Presses while time stands still are lost; releases wait, so no key stays down.
    std::erase_if(events_, [](const Event& e) { return e.kind == Kind::Press; });
    return;
  }
  const uint64_t play = clock_.VirtualAt(At(ms));
  uint64_t target = GameAt(play);
  if (target > PC.Now() + kMaxCatchUp) {
    Reanchor(ms);
    target = PC.Now();
  } else {
    play_ = std::max(play_, play);
  }
  RunTo(target);
  if (!player_ || !Watching()) return;
  if (player_->HandsOver()) {
    Player(PlayerCommand::TakeOver, 0);
  } else {
    player_->Replay().BuildAhead(host::Keyframes::kFirstSpacingTicks);
  }
}

void WebGame::Player(PlayerCommand command, uint64_t value) {
  if (!player_ || !Watching() || Stopped()) return;
  if (!player_->Command(command, value, play_)) return;
  // The writes kept for a page without sound yet began before the jump.
  if (!speaker_) early_.clear();
  Resound();
}

// Brings the speaker to the machine's state at the moment shown, or silences it while paused:
// after a jump or a pause the writes that made its state were never heard.
void WebGame::Resound() {
  if (!speaker_) return;
  if (player_->Paused()) {
    speaker_->Feed({play_, pc::SpeakerWrite::Port61, static_cast<uint16_t>(PC.Port61() & ~3)});
    return;
  }
  speaker_->Feed({play_, pc::SpeakerWrite::Pit2Control, kPit2SquareWave});
  speaker_->Feed({play_, pc::SpeakerWrite::Pit2Count, PC.Pit2Divisor()});
  speaker_->Feed({play_, pc::SpeakerWrite::Port61, PC.Port61()});
}

void WebGame::Pause() {
  hidden_ = true;
}

void WebGame::Resume(double ms) {
  hidden_ = false;
  Reanchor(ms);
}

void WebGame::Thaw(double ms) {
  frozen_ = false;
  Reanchor(ms);
}

void WebGame::Settle() {
  if (!Running()) return;
  // The keys waiting for the next frame are taken now, at the latest at the stop.
  const uint64_t tick = (PC.Now() + machine::kGameTimerDivisor - 1) / machine::kGameTimerDivisor;
  RunTo(host::TickTime(tick));
}

void WebGame::Freeze() {
  if (!Running()) return;
  Settle();
  frozen_ = true;
}

host::Replay WebGame::Recording() const {
  host::Replay r;
  r.seed = seed_;
  r.keys = player_ && Watching() ? player_->Replay().DeliveredSoFar() : PC.deliveredKeys;
  // The last tick wholly run, or the one that holds the last key: a game that stopped mid-tick
  // may have taken a key in the tick it did not finish.
  const uint64_t last = r.keys.empty() ? 0 : r.keys.back().time;
  r.endTick = std::max(PC.Now() / machine::kGameTimerDivisor,
                       (last + machine::kGameTimerDivisor - 1) / machine::kGameTimerDivisor);
  return r;
}

}  // namespace nd::web
