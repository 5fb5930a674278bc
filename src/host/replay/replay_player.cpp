/*
 * Feeds recorded key bytes to the machine and moves it through virtual time. Forward motion goes
 * through Advance(), which cuts a run at the ticks where a keyframe may be due, and RunMachine(),
 * which queues the keys, runs and counts what was delivered. Seek() and BuildAhead() may restore a
 * keyframe first. fed_ and deliveredNow_ describe the machine's present state, so whatever loads a
 * snapshot must set both with it.
 */
#include "host/replay/replay_player.hpp"

#include <algorithm>
#include <utility>

#include "machine/boot.hpp"

namespace nd::host {

using pc::PC;

ReplayPlayer::ReplayPlayer(Replay replay, size_t keyframeBudget)
    : replay_(std::move(replay)), keyframes_(keyframeBudget) {
  end_ = TickTime(replay_.endTick ? *replay_.endTick : TicksToLastKey(replay_));
  machine::Boot({replay_.seed, true});
  PC.recordKeys = true;
  // Tick 0 as a run to it leaves it: the program started, the keys of that moment queued.
  RunMachine(0);
  keyframes_.Add(0, fed_, deliveredNow_);
}

bool ReplayPlayer::Stopped() const {
  return PC.State() == pc::RunState::Exited || PC.State() == pc::RunState::Restarted;
}

void ReplayPlayer::Advance(uint64_t time) {
  time = std::min(time, end_);
  while (!Stopped() && PC.Now() < time) {
    const uint64_t tick = PC.Now() / machine::kGameTimerDivisor;
    const uint64_t step = std::min(time, TickTime(keyframes_.NextAfter(tick)));
    RunMachine(step);
    if (Stopped()) {
      // A program that stops early shortens the replay, so later calls are clamped to this moment.
      end_ = std::min(end_, PC.Now());
    } else if (PC.Now() == step && step % machine::kGameTimerDivisor == 0 &&
               keyframes_.Wants(step / machine::kGameTimerDivisor)) {
      keyframes_.Add(step / machine::kGameTimerDivisor, fed_, deliveredNow_);
    }
  }
}

void ReplayPlayer::RunMachine(uint64_t time) {
  // A key is queued no sooner than the run that reaches it: the machine never sees a key
  // beyond the moment it runs to, however far the replay goes.
  while (!takenOver_ && fed_ < replay_.keys.size() && replay_.keys[fed_].time <= time) {
    PC.QueueKey(replay_.keys[fed_].time, replay_.keys[fed_].byte);
    ++fed_;
  }
  PC.RunUntil(time);
  if (takenOver_) return;
  for (const pc::KeyByte& k : PC.deliveredKeys) {
    // A rerun after going back delivers bytes that delivered_ already holds, so just the count
    // moves; past the furthest point they are appended.
    if (deliveredNow_ == delivered_.size()) delivered_.push_back(k);
    ++deliveredNow_;
  }
  PC.deliveredKeys.clear();
}

bool ReplayPlayer::RunUntil(uint64_t time) {
  Advance(time);
  return !Stopped();
}

void ReplayPlayer::Load(const Keyframe& k) {
  machine::Load(k.snapshot);
  fed_ = k.fed;
  deliveredNow_ = k.delivered;
}

bool ReplayPlayer::Seek(uint64_t time) {
  time = std::min(time, end_);
  const Keyframe* k = keyframes_.AtOrBefore(time / machine::kGameTimerDivisor);
  const uint64_t now = PC.Now();
  // With the machine at tick 50 and keyframes at 40 and 90, a seek to 80 runs on, while one to 100
  // loads 90 first.
  const bool jump = time < now || (k && TickTime(k->tick) > now);
  if (jump) Load(*k);
  Advance(time);
  return jump;
}

bool ReplayPlayer::BuildAhead(uint64_t ticks) {
  const Keyframe* last = keyframes_.Last();
  const uint64_t from = TickTime(last->tick);
  if (from + TickTime(keyframes_.SpacingTicks()) > end_) return false;
  if (from <= PC.Now()) return true;  // playing on builds them
  machine::Snapshot shown;
  std::vector<pc::SpeakerEvent> speaker;
  // The caller's unread speaker writes are set aside; those of the run ahead are dropped before
  // these go back.
  std::swap(speaker, PC.speakerEvents);
  machine::Save(shown);
  const size_t fed = fed_;
  const size_t delivered = deliveredNow_;
  Load(*last);
  Advance(std::max(from + TickTime(ticks), TickTime(keyframes_.NextAfter(last->tick))));
  PC.speakerEvents.clear();
  machine::Load(shown);
  fed_ = fed;
  deliveredNow_ = delivered;
  std::swap(speaker, PC.speakerEvents);
  return true;
}

std::vector<pc::KeyByte> ReplayPlayer::DeliveredSoFar() const {
  return {delivered_.begin(), delivered_.begin() + static_cast<std::ptrdiff_t>(deliveredNow_)};
}

}  // namespace nd::host
