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

}  // namespace

WebGame::WebGame(const WebConfig& config, double ms)
    : seed_(config.seed),
      replay_(config.replay),
      keyboard_([](uint64_t time, uint8_t byte) { PC.QueueKey(time, byte); }) {
  machine::Boot({config.seed, true});
  PC.recordKeys = true;
  clock_.Anchor(At(ms), PC.Now());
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
  while (scripted_ < replay_.keys.size() && replay_.keys[scripted_].time <= target) {
    PC.QueueKey(replay_.keys[scripted_].time, replay_.keys[scripted_].byte);
    ++scripted_;
  }
  for (const Event& e : events_) {
    // Never at the moment already run to: a key queued there now would reach the program after
    // what ran at that moment, where a replay of the recording delivers it before.
    Schedule(e, std::max(std::min(clock_.VirtualAt(At(e.ms)), target), PC.Now() + 1), watching);
  }
  events_.clear();
  Deliver(target);
  keyboard_.RepeatUntil(target);
  PC.RunUntil(target);
  if (speaker_) {
    for (const pc::SpeakerEvent& e : PC.speakerEvents) speaker_->Feed(e);
    speaker_->RenderUntil(PC.Now(), sound_);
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
    speaker_->RenderUntil(PC.Now(), sound_);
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
  uint64_t target = clock_.VirtualAt(At(ms));
  if (target > PC.Now() + kMaxCatchUp) {
    clock_.Anchor(At(ms), PC.Now());
    target = PC.Now();
  }
  RunTo(target);
}

void WebGame::Pause() {
  hidden_ = true;
}

void WebGame::Resume(double ms) {
  hidden_ = false;
  clock_.Anchor(At(ms), PC.Now());
}

void WebGame::Thaw(double ms) {
  frozen_ = false;
  clock_.Anchor(At(ms), PC.Now());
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
  r.keys = PC.deliveredKeys;
  // The last tick wholly run, or the one that holds the last key: a game that stopped mid-tick
  // may have taken a key in the tick it did not finish.
  const uint64_t last = r.keys.empty() ? 0 : r.keys.back().time;
  r.endTick = std::max(PC.Now() / machine::kGameTimerDivisor,
                       (last + machine::kGameTimerDivisor - 1) / machine::kGameTimerDivisor);
  return r;
}

}  // namespace nd::web
