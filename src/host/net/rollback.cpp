/*
 * Runs the one global machine ahead on the keys known so far and rewinds it when a key turns up
 * late. Add files keys into merged_ and marks the earliest missed moment in dirty_; AdvanceTo then
 * goes back to a snapshot before that moment and runs forward, queueing keys and saving a snapshot
 * at each tick boundary. Promise moves the horizons that decide what is final and, through Limit,
 * how far the run may go.
 */
#include "host/net/rollback.hpp"

#include <algorithm>

#include "machine/boot.hpp"
#include "machine/costs.hpp"
#include "machine/snapshot.hpp"

namespace nd::net {

using pc::PC;

namespace {

constexpr uint64_t kTick = machine::kGameTimerDivisor;

bool Stopped() {
  return PC.State() == pc::RunState::Exited || PC.State() == pc::RunState::Restarted;
}

}  // namespace

// Ticks 256 apart share a slot, so `tick` tells whose snapshot it holds; UINT64_MAX marks a slot
// not filled yet.
struct Rollback::Slot {
  uint64_t tick = UINT64_MAX;
  uint64_t hash = 0;
  machine::Snapshot snapshot;
};

Rollback::Rollback(uint32_t seed) : ring_(std::make_unique<std::array<Slot, kRingTicks>>()) {
  machine::Boot({seed, true});
  PC.recordKeys = false;
  SaveBoundary();
}

// Defined here because the unique_ptr's deleter needs the complete Slot.
Rollback::~Rollback() = default;

void Rollback::Add(Side side, pc::KeyByte key) {
  Entry e{key.time, side, key.byte};
  auto later = [](const Entry& a, const Entry& b) {
    return a.time < b.time || (a.time == b.time && a.side < b.side);
  };
  // Inserting after equal entries keeps one side's bytes of the same time in the order they came.
  auto at = std::upper_bound(merged_.begin(), merged_.end(), e, later);
  size_t index = static_cast<size_t>(at - merged_.begin());
  merged_.insert(at, e);
  // Keys up to Now() are in the machine's queue already (or delivered): this one missed them.
  if (index < queued_) ++queued_;
  if (index < queued_ || key.time <= Now()) dirty_ = std::min(dirty_, key.time);
}

void Rollback::Promise(Side side, uint64_t time) {
  uint64_t& h = horizon_[static_cast<int>(side)];
  // The larger value wins, so an older promise that arrives late cannot take back a newer one.
  h = std::max(h, time);
}

uint64_t Rollback::Confirmed() const {
  return std::min(horizon_[0], horizon_[1]);
}

uint64_t Rollback::NewestConfirmedTick() const {
  // Boundary B is final when every key at or before it is known.
  uint64_t c = Confirmed();
  // Keeps c - 1 from wrapping. With c == kTick the answer is 0, as a key at exactly kTick may
  // still come; kTick + 1 makes boundary 1 final.
  if (c == 0) return 0;
  return std::min((c - 1) / kTick, Now() / kTick);
}

std::optional<uint64_t> Rollback::HashAt(uint64_t tick) const {
  const Slot& s = (*ring_)[tick % kRingTicks];
  if (s.tick != tick) return std::nullopt;
  return s.hash;
}

uint64_t Rollback::Limit() const {
  uint64_t c = Confirmed();
  uint64_t oldestNeeded = c == 0 ? 0 : (c - 1) / kTick;
  // With nothing confirmed this is 254 ticks: boundaries 0 to 254 fill 255 of the 256 slots, so
  // the oldest one needed is not overwritten.
  return (oldestNeeded + kRingTicks - 2) * kTick;
}

bool Rollback::EndedForGood() const {
  // A pending late key, or one still to come at or before Now(), could undo the stop.
  return Stopped() && dirty_ == UINT64_MAX && Now() < Confirmed();
}

void Rollback::SaveBoundary() {
  PC.speakerEvents.clear();
  Slot& s = (*ring_)[(Now() / kTick) % kRingTicks];
  s.tick = Now() / kTick;
  machine::Save(s.snapshot);
  s.hash = machine::StateHash();
}

void Rollback::GoBack(uint64_t before) {
  // The newest boundary strictly before the key: a key at a boundary is queued before the run
  // that reaches it.
  uint64_t tick = before == 0 ? 0 : (before - 1) / kTick;
  const Slot& s = (*ring_)[tick % kRingTicks];
  // Read before Load, which moves Now() back.
  const uint64_t from = Now();
  machine::Load(s.snapshot);
  PC.speakerEvents.clear();
  // The rerun's events up to the old Now() were collected the first time, so RunLive drops them.
  soundFrom_ = std::max(soundFrom_, from);
  const uint64_t depth = (from - Now() + kTick - 1) / kTick;
  ++stats_.rollbacks;
  stats_.ticksResimulated += depth;
  stats_.deepest = std::max(stats_.deepest, depth);
  auto after = [](uint64_t t, const Entry& e) { return t < e.time; };
  queued_ = static_cast<size_t>(std::upper_bound(merged_.begin(), merged_.end(), Now(), after) -
                                merged_.begin());
}

void Rollback::RunLive(uint64_t target) {
  while (Now() < target && !Stopped()) {
    const uint64_t boundary = (Now() / kTick + 1) * kTick;
    const uint64_t to = std::min(target, boundary);
    // Keys at exactly `to` are queued before the run, so a snapshot saved there already includes
    // them.
    for (; queued_ < merged_.size() && merged_[queued_].time <= to; ++queued_) {
      PC.QueueKey(merged_[queued_].time, merged_[queued_].byte);
    }
    PC.RunUntil(to);
    for (const pc::SpeakerEvent& e : PC.speakerEvents) {
      if (e.time >= soundFrom_) sound_.push_back(e);
    }
    PC.speakerEvents.clear();
    if (Now() == boundary) SaveBoundary();
  }
}

void Rollback::AdvanceTo(uint64_t target) {
  // However many keys came late, one rewind to the earliest covers them all.
  if (dirty_ != UINT64_MAX) {
    const uint64_t when = dirty_;
    dirty_ = UINT64_MAX;
    GoBack(when);
  }
  RunLive(std::min(target, Limit()));
}

void Rollback::TakeSound(std::vector<pc::SpeakerEvent>& out) {
  out.insert(out.end(), sound_.begin(), sound_.end());
  sound_.clear();
  soundFrom_ = std::max(soundFrom_, Now());
}

bool Rollback::Show(uint64_t tick) {
  const Slot& s = (*ring_)[tick % kRingTicks];
  if (s.tick != tick) return false;
  machine::Load(s.snapshot);
  PC.speakerEvents.clear();
  // The + 1 makes GoBack pick this very tick, not the one before, and recount queued_, which Show
  // leaves as it was.
  dirty_ = tick * kTick + 1;  // a later run starts again from here
  return true;
}

std::vector<pc::KeyByte> Rollback::MergedUntil(uint64_t time) const {
  std::vector<pc::KeyByte> keys;
  for (const Entry& e : merged_) {
    if (e.time > time) break;
    keys.push_back({e.time, e.byte});
  }
  return keys;
}

}  // namespace nd::net
