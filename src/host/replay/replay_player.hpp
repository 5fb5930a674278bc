#pragma once
// A replay to watch at will: played on from any moment, run backwards by going back to the
// keyframe before and forward again, built ahead of what is shown when there is time. It runs
// on the one machine of the process, as a headless session does, and every moment it shows is
// the one a straight run of the replay reaches at that time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/replay/keyframes.hpp"
#include "host/replay/replay_format.hpp"
#include "pc/pc.hpp"

namespace nd::host {

class ReplayPlayer {
 public:
  // 64 MB holds a keyframe every second of a 30-minute replay.
  static constexpr size_t kKeyframeBudget = size_t{64} << 20;

  // Boots the machine with the replay's seed; nothing runs yet.
  explicit ReplayPlayer(Replay replay, size_t keyframeBudget = kKeyframeBudget);

  // The moment shown, in PIT cycles since start-up.
  uint64_t Now() const { return pc::PC.Now(); }
  // The replay's length: its end, or the tick after its last key; a run that ends by itself
  // before that (the program quits) ends there instead once it has been reached.
  uint64_t EndTime() const { return end_; }
  bool AtEnd() const { return Now() >= end_; }

  // Lets virtual time pass up to `time` (no further than the end), forward only; the speaker's
  // writes are left in PC.speakerEvents for the caller. False when the program stopped.
  bool RunUntil(uint64_t time);
  // Shows the moment `time` (no later than the end), from the nearest keyframe before it or
  // from the moment shown, whichever is nearer. True when it went back or jumped (the moment
  // shown is not where the last one ran on to, and the speaker's writes begin afresh).
  bool Seek(uint64_t time);
  // Runs the keyframes on for at most `ticks` ticks past the last one and comes back to the
  // moment shown: the work a player does while it waits for the next picture. False when
  // they already reach the end.
  bool BuildAhead(uint64_t ticks);

  // The key bytes delivered up to now at their times, as a recording of a straight run to
  // this moment holds them: a replay of them reaches it, and goes on from it with keys added.
  std::vector<pc::KeyByte> DeliveredSoFar() const;
  // Nothing more of the replay is fed from now on: the machine is the caller's, and
  // PC.deliveredKeys gathers what it delivers after DeliveredSoFar().
  void TakeOver() { takenOver_ = true; }
  const Replay& Source() const { return replay_; }
  const Keyframes& Frames() const { return keyframes_; }

 private:
  // Runs to `time`, keeping the keyframes passed on the way.
  void Advance(uint64_t time);
  void Load(const Keyframe& k);
  bool Stopped() const;

  Replay replay_;
  Keyframes keyframes_;
  uint64_t end_;
  // Runs the machine to `time`, feeding the keys due by then and gathering what it delivers.
  void RunMachine(uint64_t time);

  size_t fed_ = 0;  // replay_.keys[0, fed_) are queued
  // Every key byte delivered on the furthest run so far, the same on every run (a run is a
  // function of its keys), and how many of them lie up to the moment shown.
  std::vector<pc::KeyByte> delivered_;
  size_t deliveredNow_ = 0;
  bool takenOver_ = false;
};

}  // namespace nd::host
