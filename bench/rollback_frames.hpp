#pragma once
// Rollback's cost per frame, shared by the native benchmark and the page's (bench/web): every
// frame a key of the other side arrives DEPTH ticks late, so the timeline goes back DEPTH
// ticks, runs them again and one tick more. A robot duel with the planet and gravity keeps the
// screen busy; the duels run into explosions and new games, so the largest frame is the worst
// case of play, not of one moment.
#include <cstdint>

#include "host/net/rollback.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::bench {

class RollbackFrames {
 public:
  explicit RollbackFrames(uint64_t depth) : depth_(depth), tl_(31'337) {
    using host::TickTime;
    uint64_t t = 10;
    for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40, 0x3C}) {  // both robots, planet, gravity, play
      tl_.Add(net::Side::Left, {TickTime(t), key});
      tl_.Add(net::Side::Left, {TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
      t += 4;
    }
    tl_.Promise(net::Side::Left, UINT64_MAX / 2);
    now_ = TickTime(400);
    tl_.Promise(net::Side::Right, now_ - TickTime(depth_));
    tl_.AdvanceTo(now_);
  }

  // One frame: a late key, the rollback it causes and a tick more.
  void Frame() {
    using host::TickTime;
    // Keypad 5, pressed and released in turn: the right robot flies, so nothing changes, but
    // every late key still sends the timeline back.
    const uint64_t late = now_ - TickTime(depth_) + 1;
    tl_.Add(net::Side::Right, {late, key_});
    tl_.Promise(net::Side::Right, late);
    key_ ^= 0x80;
    now_ += TickTime(1);
    tl_.AdvanceTo(now_);
    // Every few seconds of play, F2 after an explosion starts the next duel.
    if (++frames_ % 256 == 0) {
      tl_.Add(net::Side::Left, {now_ + 1, 0x3C});
      tl_.Add(net::Side::Left, {now_ + TickTime(2), 0xBC});
    }
  }

  const net::Rollback& Timeline() const { return tl_; }

 private:
  uint64_t depth_;
  net::Rollback tl_;
  uint64_t now_ = 0;
  uint8_t key_ = 0x4C;
  uint64_t frames_ = 0;
};

}  // namespace nd::bench
