#pragma once
// One headless run of the whole program on the global machine: boot, keys from a replay,
// virtual time in slices, the speaker's audio collected as it goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/replay/replay_format.hpp"
#include "pc/pc.hpp"

namespace nd::pc {
class SpeakerRenderer;
}

namespace nd::host {

// Audio samples as they are rendered, each shown at its own moment.
using AudioSink = std::function<void(const std::vector<int16_t>& samples)>;

struct SessionConfig {
  uint32_t seed = 0;              // the BIOS time of day at start-up
  std::vector<pc::KeyByte> keys;  // delivered at their times
  bool collectAudio = false;      // keep the speaker's audio for Audio()
  bool recordKeys = false;        // keep the delivered key bytes for Recording()
  AudioSink audioSink = nullptr;  // given: the audio goes there as it comes, and is not kept
};

class Session {
 public:
  // Slices of this many ticks by default: long enough that slicing costs nothing, short enough
  // that the speaker's record never grows large.
  static constexpr uint64_t kDefaultSliceTicks = 4096;

  // Boots the machine and queues every key; nothing runs yet.
  explicit Session(const SessionConfig& config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Lets virtual time pass up to `time` (PIT cycles since start-up), or until the program
  // stops by itself. The outcome never depends on how a run is sliced into calls.
  void RunUntil(uint64_t time);
  // Runs until `ticks` timer interrupts have fallen due (or the program stops), in slices of
  // `sliceCycles`.
  void RunToTick(uint64_t ticks,
                 uint64_t sliceCycles = kDefaultSliceTicks * machine::kGameTimerDivisor);

  // The program has ended by itself: quit to DOS or Ctrl+Alt+Del.
  bool Stopped() const;

  // The whole run's speaker audio up to now: mono 16-bit samples at 48 kHz, sample n showing
  // virtual time n / 48,000 s. Needs collectAudio.
  std::vector<int16_t> Audio() const;
  // With an audio sink: hands it the last samples, up to now. Nothing may run after it.
  void FinishAudio();

  // Every key byte delivered so far at its exact time, stopping at `endTick`: replaying it
  // gives this run again. Needs recordKeys.
  Replay Recording(uint64_t endTick) const;

 private:
  void TakeSpeakerEvents();
  // The samples not yet rendered that show the moments up to now.
  std::vector<int16_t> Tail() const;
  // Drops the renderer's first kLatency samples, once.
  void Emit(std::vector<int16_t>& rendered);

  uint32_t seed_;
  std::unique_ptr<pc::SpeakerRenderer> renderer_;
  AudioSink sink_;
  uint64_t toSkip_ = 0;
  std::vector<int16_t> rendered_;
  std::vector<int16_t> samples_;
};

}  // namespace nd::host
