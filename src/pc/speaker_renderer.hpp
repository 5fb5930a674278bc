#pragma once
// The speaker, heard: turns the timestamped record of speaker writes into PCM.
//
// Two halves. SpeakerCircuit is the hardware: port 0x61's gate and data bits and timer counter 2
// in its square-wave mode, giving the level of the speaker cone at every PIT cycle.
// SpeakerRenderer samples that level without aliasing: each step of the cone is laid into the
// output as a band-limited step (an integrated Kaiser-windowed sinc from a table of sub-sample
// phases), and a slightly leaky integrator turns the sum of steps back into a signal with the
// DC taken out. All of it is exact arithmetic on whole numbers in virtual time, so a record
// always renders to the same samples, however the host slices its calls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/pit_rate.hpp"
#include "pc/speaker_record.hpp"

namespace nd::pc {

// Cone level in 1/65536 of full excursion: 0 at rest, 65536 driven.
inline constexpr uint32_t kConeDriven = 65'536;

class SpeakerCircuit {
 public:
  static constexpr uint64_t kNoTransition = UINT64_MAX;

  // Applies one write at its time. Counter transitions before that time must have been taken.
  void Write(const SpeakerEvent& e);

  // When counter 2's output next changes, kNoTransition while it is not counting.
  uint64_t NextTransition() const { return running_ ? halfEnd_ : kNoTransition; }
  // Takes the transition due at NextTransition().
  void TakeTransition();
  // Jumps over whole periods before `before` during which the cone cannot move: the data bit is
  // off, or the tone is too high to be heard as anything but its mean. Saves a loop per edge.
  void SkipSilentPeriods(uint64_t before);

  // The cone level now. A tone above half the sample rate can only be heard as its mean, so
  // such a tone reads as its duty cycle rather than as the square wave.
  uint32_t Level() const;

  // Tones whose fundamental lies above this frequency (in Hz) read as their mean.
  void SetMeanAbove(uint32_t hz) { meanAboveHz_ = hz; }

 private:
  static uint32_t HalfLength(uint32_t count, bool high);
  bool HeardAsMean(uint32_t count) const;
  void Start(uint64_t time);

  uint8_t port61_ = 0;
  bool squareWave_ = true;  // mode 3; the game asks for no other, so others just hold OUT high
  bool loaded_ = false;     // a count has been written since the last control word
  bool running_ = false;
  bool out_ = true;
  uint32_t count_ = 65'536;   // the count register, what the next reload takes
  uint32_t active_ = 65'536;  // the count of the half-cycle in progress
  uint64_t halfEnd_ = 0;
  uint32_t meanAboveHz_ = 24'000;
};

// One change of the cone level, as SpeakerSteps lists them.
struct SpeakerStep {
  uint64_t time;  // PIT cycles
  uint32_t level;
  bool operator==(const SpeakerStep&) const = default;
};

// Every change of the cone level a record makes before `end`, for tools and tests.
std::vector<SpeakerStep> SpeakerSteps(const std::vector<SpeakerEvent>& events, uint64_t end,
                                      uint32_t meanAboveHz = 24'000);

struct SpeakerRendererConfig {
  uint32_t sampleRate = 48'000;
  float volume = 0.5f;  // 0 mute .. 1 loudest without clipping
};

class SpeakerRenderer {
 public:
  static constexpr int kTaps = 32;            // length of one band-limited step, in output samples
  static constexpr int kPhaseBits = 9;        // sub-sample positions of a step: 512
  static constexpr int kLatency = kTaps / 2;  // output sample n shows virtual time n - kLatency
  // Output amplitude of a steady driven cone at volume 1, leaving room for the overshoot of a
  // band-limited step and for a DC-blocked swing from rest to driven.
  static constexpr int32_t kFullScale = 28'000;

  explicit SpeakerRenderer(const SpeakerRendererConfig& config = {});

  void SetVolume(float volume);
  uint32_t SampleRate() const { return sampleRate_; }

  // Queues a speaker write. Times must not go backwards; a write older than what has already
  // been rendered is taken as happening at the end of the rendered audio.
  void Feed(const SpeakerEvent& e);
  // Appends every output sample whose time lies before `pitTime` (exclusive), using the writes
  // fed so far that fall before it. After calls up to time T, exactly SamplesBefore(T) samples
  // have been produced in all.
  void RenderUntil(uint64_t pitTime, std::vector<int16_t>& out);

  uint64_t SamplesRendered() const { return emitted_; }
  uint64_t SamplesBefore(uint64_t pitTime) const;

 private:
  void Advance(uint64_t before);
  void Apply(const SpeakerEvent& e);
  void Follow(uint64_t time);
  void AddStep(uint64_t time, int64_t delta);
  void EmitUntil(uint64_t count);
  void Compact();
  uint64_t SubsamplePosition(uint64_t pitTime) const;

  static constexpr size_t kAhead = 1024;

  const std::array<double, kTaps>* kernel_;  // kernel_[phase], one row more than the phases
  uint32_t sampleRate_;
  int32_t amplitude_ = 0;
  int leakShift_ = 10;

  SpeakerCircuit circuit_;
  std::deque<SpeakerEvent> pending_;
  uint64_t renderedTime_ = 0;  // every write and transition before this has been taken
  uint64_t lastTime_ = 0;      // the latest write or transition taken
  int64_t coneValue_ = 0;      // amplitude times level, as laid into the steps so far

  // What the steps add to the differences of the samples not yet emitted, ahead_[0] for sample
  // aheadStart_. Every entry is a whole number well below 2^53, so the doubles add exactly (and
  // faster than 64-bit integers in vector registers).
  std::array<double, kAhead> ahead_{};
  uint64_t aheadStart_ = 0;
  uint64_t emitted_ = 0;
  uint64_t limit_ = 0;      // how far the current RenderUntil may emit
  int16_t* out_ = nullptr;  // where sample outFirst_ goes
  uint64_t outFirst_ = 0;
  int64_t integrator_ = 0;  // in output units << 22
};

// Renders a whole record: the samples of virtual time [0, end), sample n at time n / rate.
std::vector<int16_t> RenderSpeakerRecord(const std::vector<SpeakerEvent>& events, uint64_t end,
                                         const SpeakerRendererConfig& config = {});

}  // namespace nd::pc
