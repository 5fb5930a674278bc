#pragma once
// The shared game on this machine: both sides' keys merged in one order (time, then side), the
// live timeline run ahead on what is known, and a ring of snapshots, one at every tick boundary,
// to go back to when a key arrives for a moment already run. A remote ship's held keys are
// predicted to stay held simply by not hearing of their release yet.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/net/protocol.hpp"
#include "pc/pc.hpp"

namespace nd::net {

struct RollbackStats {
  uint64_t rollbacks = 0;
  uint64_t ticksResimulated = 0;  // summed over every rollback
  uint64_t deepest = 0;           // ticks
};

class Rollback {
 public:
  // Snapshots kept: 3.5 s of play, the furthest the live timeline may run past what both sides
  // have confirmed.
  static constexpr uint64_t kRingTicks = 256;

  // Boots the machine with `seed`; nothing runs yet.
  explicit Rollback(uint32_t seed);
  ~Rollback();
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;

  // A key of `side`, in that side's own order (validated by the caller: its time is not before
  // that side's horizon).
  void Add(Side side, pc::KeyByte key);
  // No key of `side` earlier than `time` will follow.
  void Promise(Side side, uint64_t time);

  // Runs the live timeline to `target` (or as far as the ring allows), going back first when a
  // key arrived for a moment already run.
  void AdvanceTo(uint64_t target);

  uint64_t Now() const { return pc::PC.Now(); }
  // Every key of both sides earlier than this is known: the timeline before it is final.
  uint64_t Confirmed() const;
  // The newest tick boundary that is final and has been run, and its state hash.
  uint64_t NewestConfirmedTick() const;
  // The hash of the state at a tick boundary still in the ring.
  std::optional<uint64_t> HashAt(uint64_t tick) const;
  // The live timeline may not run past this: a rollback must still find its snapshot.
  uint64_t Limit() const;
  // The game has ended by itself (quit to DOS or Ctrl+Alt+Del) at a moment that is final.
  bool EndedForGood() const;

  // Speaker events of the live timeline not handed out before, in time order; after a rollback
  // only those later than what was already handed out, so nothing is heard twice.
  void TakeSound(std::vector<pc::SpeakerEvent>& out);

  // Puts the machine back at a tick boundary still in the ring (for writing the state of a
  // confirmed tick at the end); false when it is no longer there.
  bool Show(uint64_t tick);

  // The merged keys up to and including `time`: a replay of the shared game.
  std::vector<pc::KeyByte> MergedUntil(uint64_t time) const;
  const RollbackStats& Stats() const { return stats_; }

 private:
  struct Entry {
    uint64_t time;
    Side side;
    uint8_t byte;
  };
  struct Slot;

  void GoBack(uint64_t before);
  void RunLive(uint64_t target);
  void SaveBoundary();

  std::vector<Entry> merged_;
  size_t queued_ = 0;            // merged_[0..queued_) are in the machine's queue
  uint64_t dirty_ = UINT64_MAX;  // the earliest key that arrived for a moment already run
  std::array<uint64_t, 2> horizon_{0, 0};
  std::unique_ptr<std::array<Slot, kRingTicks>> ring_;
  uint64_t soundFrom_ = 0;  // speaker events before this were handed out already
  std::vector<pc::SpeakerEvent> sound_;
  RollbackStats stats_;
};

}  // namespace nd::net
