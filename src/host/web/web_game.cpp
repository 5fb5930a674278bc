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

void WebGame::RunTo(uint64_t target) {
  const bool watching = Watching();
  while (scripted_ < replay_.keys.size() && replay_.keys[scripted_].time <= target) {
    PC.QueueKey(replay_.keys[scripted_].time, replay_.keys[scripted_].byte);
    ++scripted_;
  }
  for (const Event& e : events_) {
    // Never at the moment already run to: a key queued there now would reach the program after
    // what ran at that moment, where a replay of the recording delivers it before.
    const uint64_t at = std::max(std::min(clock_.VirtualAt(At(e.ms)), target), PC.Now() + 1);
    switch (e.kind) {
      case Kind::Press:
        if (!watching) keyboard_.Press(e.key, at);
        break;
      case Kind::Release:
        if (!watching) keyboard_.Release(e.key, at);
        break;
      case Kind::ReleaseAll:
        keyboard_.ReleaseAll(at);
        break;
    }
  }
  events_.clear();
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

void WebGame::Freeze() {
  if (!Running()) return;
  // The keys waiting for the next frame are taken now, at the latest at the stop.
  const uint64_t tick = (PC.Now() + machine::kGameTimerDivisor - 1) / machine::kGameTimerDivisor;
  RunTo(host::TickTime(tick));
  frozen_ = true;
}

host::Replay WebGame::Recording() const {
  host::Replay r;
  r.seed = seed_;
  r.keys = PC.deliveredKeys;
  r.endTick = PC.Now() / machine::kGameTimerDivisor;  // the last tick wholly run
  return r;
}

}  // namespace nd::web
