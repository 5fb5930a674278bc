#include "host/net/spectator.hpp"

#include <algorithm>

#include "host/replay/replay_format.hpp"

namespace nd::net {

namespace {

using Steady = std::chrono::steady_clock;

}  // namespace

Spectator::Spectator(RoomLink& link) : link_(link) {
  link_.onMatch = [this](const RoomMessage& m) { OnMatch(m); };
}

Spectator::~Spectator() {
  link_.onMatch = nullptr;
}

void Spectator::OnMatch(const RoomMessage& m) {
  if (const auto* s = std::get_if<MatchStart>(&m)) {
    if (start_) return;
    start_ = *s;
    timeline_ = std::make_unique<Rollback>(s->seed);
    return;
  }
  const auto* k = std::get_if<MatchKeys>(&m);
  if (!k || !timeline_) return;  // the server sends the start first
  const int side = static_cast<int>(k->side);
  // In order, from the first (the server's stream is reliable), and never before what was
  // promised: anything else is dropped whole.
  if (k->firstSeq != received_[side] || k->horizon < horizon_[side]) return;
  if (!k->keys.empty() && k->keys.front().time < horizon_[side]) return;
  for (const pc::KeyByte& key : k->keys) timeline_->Add(k->side, key);
  received_[side] += k->keys.size();
  horizon_[side] = k->horizon;
  timeline_->Promise(k->side, k->horizon);
}

WatchResult Spectator::Run(const WatchHooks& hooks) {
  for (;;) {
    if (std::optional<WatchResult> r = StepRun(hooks, timeline_ ? 2 : 20)) return *r;
  }
}

std::optional<WatchResult> Spectator::StepRun(const WatchHooks& hooks, int waitMs) {
  if (!begun_) {
    begun_ = true;
    began_ = Steady::now();
    if (hooks.status) hooks.status("watching: waiting for the players' game to begin");
  }
  if (hooks.quit && hooks.quit()) return Ended(WatchEnd::Quit, "you stopped watching");
  DatagramEvent e = link_.Poll(waitMs);
  for (; e.type != DatagramEvent::Type::None; e = link_.Poll(0)) {
    if (e.type == DatagramEvent::Type::Disconnected) closed_ = true;
  }
  if (!timeline_) {
    if (!closed_) return std::nullopt;
    WatchResult r;
    r.end = WatchEnd::RoomClosed;
    r.message = "the room closed before its game began";
    return r;
  }
  if (Step(hooks)) return Ended(WatchEnd::Finished, "");
  if (closed_ && timeline_->Now() >= std::min(timeline_->Confirmed(), Stop())) {
    return Ended(WatchEnd::RoomClosed,
                 "the room closed: the game was watched to its last confirmed moment");
  }
  return std::nullopt;
}

WatchResult Spectator::Ended(WatchEnd end, std::string message) const {
  WatchResult r;
  r.end = end;
  r.message = std::move(message);
  r.seed = start_ ? start_->seed : 0;
  r.started = start_.has_value();
  r.finalTick = timeline_ ? timeline_->Now() / machine::kGameTimerDivisor : 0;
  if (!behind_) r.caughtUpSeconds = std::chrono::duration<double>(caughtUp_ - began_).count();
  return r;
}

uint64_t Spectator::Stop() const {
  return start_ && start_->stopTick ? host::TickTime(start_->stopTick) : kMaxTime;
}

bool Spectator::Step(const WatchHooks& hooks) {
  Rollback& tl = *timeline_;
  const Steady::time_point now = Steady::now();
  const uint64_t stop = Stop();
  const uint64_t confirmed = std::min(tl.Confirmed(), stop);
  // At the end too the picture keeps its pace: the last moments are watched like the rest.
  const uint64_t follow = confirmed > kDelay ? confirmed - kDelay : 0;
  uint64_t target = clock_.VirtualAt(now);
  if (target + kDelay / 4 < follow) {  // behind: run ahead
    target = follow;
  } else if (behind_) {
    behind_ = false;
    caughtUp_ = now;
    if (hooks.status) hooks.status("connected: watching about 1.5 s behind the players");
  }
  target = std::min(target, confirmed);
  target = std::min(target, tl.Now() + kCatchUpStep);
  clock_.Anchor(now, target);  // a stall holds the clock, so play resumes where it stopped
  tl.AdvanceTo(target);
  if (hooks.frame) hooks.frame(tl);
  return (tl.Now() >= stop && tl.Confirmed() > stop) || tl.EndedForGood();
}

}  // namespace nd::net
