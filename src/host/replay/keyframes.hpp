#pragma once
// Moments of a replay kept to come back to: a snapshot of the whole game every so many ticks,
// within a budget of memory. When the budget would be passed, every other keyframe goes and the
// spacing doubles, so that a replay of any length fits and a seek never runs more than one
// spacing of ticks from the keyframe before it.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/snapshot.hpp"

namespace nd::host {

struct Keyframe {
  uint64_t tick = 0;     // the moment: TickTime(tick)
  size_t fed = 0;        // the replay's keys handed to the machine by then
  size_t delivered = 0;  // and the key bytes it had delivered
  machine::Snapshot snapshot;
};

class Keyframes {
 public:
  // About one second of game between two, to begin with.
  static constexpr uint64_t kFirstSpacingTicks = 64;

  explicit Keyframes(size_t budgetBytes) : budget_(budgetBytes) {}

  uint64_t SpacingTicks() const { return spacing_; }
  // The tick the next keyframe is wanted at, after `tick`.
  uint64_t NextAfter(uint64_t tick) const { return (tick / spacing_ + 1) * spacing_; }
  // Whether a keyframe at `tick` is wanted: on the spacing and past the last one.
  bool Wants(uint64_t tick) const {
    return tick % spacing_ == 0 && (frames_.empty() || tick > frames_.back().tick);
  }
  // Keeps the machine's moment as the keyframe at `tick` (Wants(tick) must hold).
  void Add(uint64_t tick, size_t fed, size_t delivered);
  // The last keyframe at or before `tick`; null when there is none.
  const Keyframe* AtOrBefore(uint64_t tick) const;
  const Keyframe* Last() const { return frames_.empty() ? nullptr : &frames_.back(); }

  size_t Count() const { return frames_.size(); }
  size_t Bytes() const { return bytes_; }
  size_t BudgetBytes() const { return budget_; }

 private:
  static size_t BytesOf(const Keyframe& k) {
    return sizeof k - sizeof k.snapshot + k.snapshot.Bytes();
  }
  void Thin();

  size_t budget_;
  uint64_t spacing_ = kFirstSpacingTicks;
  std::deque<Keyframe> frames_;  // never moved as a whole as it grows
  size_t bytes_ = 0;
};

}  // namespace nd::host
