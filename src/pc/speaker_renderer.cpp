#include "pc/speaker_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace nd::pc {

// ---- The circuit.

namespace {

constexpr uint8_t kGate = 0x01;
constexpr uint8_t kData = 0x02;

}  // namespace

uint32_t SpeakerCircuit::HalfLength(uint32_t count, bool high) {
  // An odd count gives the extra cycle to the high half.
  return high ? (count + 1) / 2 : count / 2;
}

bool SpeakerCircuit::HeardAsMean(uint32_t count) const {
  return uint64_t{count} * meanAboveHz_ < kPitHz;
}

void SpeakerCircuit::Start(uint64_t time) {
  // The count is loaded at the next input clock; the square wave begins with its high half.
  running_ = true;
  out_ = true;
  active_ = count_;
  halfEnd_ = time + 1 + HalfLength(active_, true);
}

void SpeakerCircuit::Write(const SpeakerEvent& e) {
  switch (e.what) {
    case SpeakerWrite::Port61: {
      const bool gateWas = port61_ & kGate;
      port61_ = static_cast<uint8_t>(e.value);
      const bool gate = port61_ & kGate;
      if (gate && !gateWas && loaded_ && squareWave_) {
        Start(e.time);  // a rising gate restarts the count
      } else if (!gate && gateWas) {
        running_ = false;  // a low gate holds the output high
        out_ = true;
      }
      break;
    }
    case SpeakerWrite::Pit2Control: {
      const uint8_t mode = (e.value >> 1) & 7;
      squareWave_ = mode == 3 || mode == 7;
      loaded_ = false;
      running_ = false;
      out_ = true;
      break;
    }
    case SpeakerWrite::Pit2Count:
      count_ = e.value ? e.value : 65'536;
      // A count rewritten while counting waits for the end of the half-cycle in progress.
      if (!loaded_) {
        loaded_ = true;
        if ((port61_ & kGate) && squareWave_) Start(e.time);
      }
      break;
  }
}

void SpeakerCircuit::TakeTransition() {
  const uint64_t time = halfEnd_;
  active_ = count_;
  if (active_ == 1) {
    // The chip cannot halve a count of one: its output just stays high.
    out_ = true;
    halfEnd_ = time + 1;
    return;
  }
  out_ = !out_;
  halfEnd_ = time + HalfLength(active_, out_);
}

void SpeakerCircuit::SkipSilentPeriods(uint64_t before) {
  if (!running_ || halfEnd_ >= before || active_ != count_) return;
  if ((port61_ & kData) && !HeardAsMean(active_)) return;
  const uint64_t period = active_;
  halfEnd_ += (before - 1 - halfEnd_) / period * period;
}

uint32_t SpeakerCircuit::Level() const {
  if (!(port61_ & kData)) return 0;
  if (!running_) return kConeDriven;
  if (HeardAsMean(active_)) {
    if (active_ == 1) return kConeDriven;
    return static_cast<uint32_t>(uint64_t{HalfLength(active_, true)} * kConeDriven / active_);
  }
  return out_ ? kConeDriven : 0;
}

std::vector<SpeakerStep> SpeakerSteps(const std::vector<SpeakerEvent>& events, uint64_t end,
                                      uint32_t meanAboveHz) {
  std::vector<SpeakerStep> steps;
  SpeakerCircuit circuit;
  circuit.SetMeanAbove(meanAboveHz);
  uint32_t level = 0;
  auto follow = [&](uint64_t time) {
    const uint32_t now = circuit.Level();
    if (now == level) return;
    level = now;
    // Writes at one instant (a "play" is three) make at most one step.
    if (!steps.empty() && steps.back().time == time) {
      steps.pop_back();
      const uint32_t before = steps.empty() ? 0 : steps.back().level;
      if (before == now) return;
    }
    steps.push_back({time, now});
  };
  auto advance = [&](uint64_t before) {
    circuit.SkipSilentPeriods(before);
    while (circuit.NextTransition() < before) {
      const uint64_t time = circuit.NextTransition();
      circuit.TakeTransition();
      follow(time);
      circuit.SkipSilentPeriods(before);
    }
  };
  for (const SpeakerEvent& e : events) {
    if (e.time >= end) break;
    advance(e.time + 1);
    circuit.Write(e);
    follow(e.time);
  }
  advance(end);
  return steps;
}

// ---- The band-limited steps.

namespace {

constexpr int kTaps = SpeakerRenderer::kTaps;
constexpr int kPhaseBits = SpeakerRenderer::kPhaseBits;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kKernelBits = 15;  // every phase's taps add up to exactly 1 << kKernelBits
// Between two table phases the taps are interpolated linearly, in steps of 1/128 of a phase, so
// a step lands within 1/65,536 of a sample of its time: the timing error of rounding to a
// table phase alone would come through as a faint hiss on high tones.
constexpr int kBlendBits = 7;
constexpr int kPositionBits = kPhaseBits + kBlendBits;
constexpr int kSampleBits = kKernelBits + kBlendBits;  // the integrator's fraction bits

// The step's band edge, in cycles per output sample, and the Kaiser window's shape: flat within
// 0.1 dB up to 0.36 of the rate (17 kHz at 48 kHz), 6 dB down at 0.43, 49 dB down at half the
// rate and more than 80 dB down from 0.52 on, so that the harmonics of a high tone (the 9,322 Hz
// click has all of its overtones up there) vanish instead of folding back as hiss.
constexpr double kCutoff = 0.43;
constexpr double kBeta = 8.0;
constexpr double kHalfWidth = kTaps / 2 - 0.5;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int j = 1; j < 64; ++j) {
    term *= (x / (2.0 * j)) * (x / (2.0 * j));
    sum += term;
    if (term < 1e-18 * sum) break;
  }
  return sum;
}

double Impulse(double x) {
  if (std::fabs(x) >= kHalfWidth) return 0.0;
  const double pi = 3.14159265358979323846;
  const double arg = 2.0 * kCutoff * x;
  const double sinc = arg == 0.0 ? 1.0 : std::sin(pi * arg) / (pi * arg);
  const double r = x / kHalfWidth;
  return 2.0 * kCutoff * sinc * BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
}

// The taps are whole numbers (1/32,768 of a step), held as doubles: every product and sum the
// renderer forms with them stays a whole number far below 2^53, so the arithmetic is exact and
// the same on every machine, while it runs at the speed of vector floating point.
using Kernel = std::array<std::array<double, kTaps>, kPhases + 1>;

// Row p holds, for a step at sub-sample offset p / kPhases - 1/2 from its nearest sample n0, what
// it adds to the differences of output samples n0 + 1 .. n0 + kTaps (the band-limited step
// shape taken at consecutive samples and differenced), so that integrating them rebuilds it.
// The extra last row, half a sample on, is what the last phase blends towards.
void BuildKernel(Kernel& kernel) {
  // The integrated impulse S on a grid of 1/kPhases from -kHalfWidth to +kHalfWidth.
  const int points = (kTaps - 1) * kPhases + 1;
  std::vector<double> step(points, 0.0);
  const double h = 1.0 / kPhases;
  for (int m = 1; m < points; ++m) {
    const double a = -kHalfWidth + (m - 1) * h;
    // Simpson's rule on each grid cell.
    step[m] = step[m - 1] + h / 6.0 * (Impulse(a) + 4.0 * Impulse(a + h / 2) + Impulse(a + h));
  }
  const double total = step[points - 1];
  auto shape = [&](int m) {
    if (m <= 0) return 0.0;
    if (m >= points - 1) return 1.0;
    return step[m] / total;
  };
  for (int p = 0; p <= kPhases; ++p) {
    std::array<int32_t, kTaps> taps{};
    int32_t sum = 0;
    int biggest = 0;
    for (int k = 0; k < kTaps; ++k) {
      const int m = (k + 1) * kPhases - p;
      const double d = shape(m) - shape(m - kPhases);
      taps[k] = static_cast<int32_t>(std::lround(d * (1 << kKernelBits)));
      sum += taps[k];
      if (std::abs(taps[k]) > std::abs(taps[biggest])) biggest = k;
    }
    // Rounding must not leave a step a hair short: the integrator would hold the error as DC.
    taps[biggest] += (1 << kKernelBits) - sum;
    for (int k = 0; k < kTaps; ++k) kernel[p][k] = taps[k];
  }
}

const Kernel& StepKernel() {
  // On the heap: 131 kB is too much for the stack of whatever thread asks first.
  static const std::unique_ptr<Kernel> kernel = [] {
    auto k = std::make_unique<Kernel>();
    BuildKernel(*k);
    return k;
  }();
  return *kernel;
}

// The DC blocker's corner, in Hz: well below the lowest tone the game makes.
constexpr double kDcCornerHz = 7.5;

}  // namespace

// ---- The renderer.

SpeakerRenderer::SpeakerRenderer(const SpeakerRendererConfig& config)
    : kernel_(StepKernel().data()), sampleRate_(std::max<uint32_t>(config.sampleRate, 1'000)) {
  SetVolume(config.volume);
  circuit_.SetMeanAbove(sampleRate_ / 2);
  // A leak of 2^-k per sample puts the blocker's corner at rate / (2 pi 2^k). What the leak can
  // never bleed off lies below 2^k in units of 2^-kSampleBits, so it rounds to zero.
  const double k = std::log2(sampleRate_ / (2.0 * 3.14159265358979323846 * kDcCornerHz));
  leakShift_ = std::clamp(static_cast<int>(std::lround(k)), 4, 14);
}

void SpeakerRenderer::SetVolume(float volume) {
  const float v = std::clamp(volume, 0.0f, 1.0f);
  amplitude_ = static_cast<int32_t>(std::lround(v * kFullScale));
}

uint64_t SpeakerRenderer::SamplesBefore(uint64_t pitTime) const {
  // ceil(pitTime * rate / kPitHz), split so that the product cannot overflow.
  const uint64_t whole = pitTime / kPitHz, part = pitTime % kPitHz;
  return whole * sampleRate_ + (part * sampleRate_ + kPitHz - 1) / kPitHz;
}

uint64_t SpeakerRenderer::SubsamplePosition(uint64_t pitTime) const {
  const uint64_t whole = pitTime / kPitHz, part = pitTime % kPitHz;
  return (whole * sampleRate_ << kPositionBits) + (part * sampleRate_ << kPositionBits) / kPitHz;
}

void SpeakerRenderer::Feed(const SpeakerEvent& e) {
  pending_.push_back(e);
}

void SpeakerRenderer::RenderUntil(uint64_t pitTime, std::vector<int16_t>& out) {
  if (pitTime <= renderedTime_) return;
  limit_ = SamplesBefore(pitTime);
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(limit_ - emitted_));
  out_ = out.data() + base;
  outFirst_ = emitted_;
  while (!pending_.empty() && pending_.front().time < pitTime) {
    SpeakerEvent e = pending_.front();
    pending_.pop_front();
    e.time = std::max(e.time, lastTime_);
    Advance(e.time + 1);  // a transition at the very time of a write comes first
    Apply(e);
  }
  Advance(pitTime);
  EmitUntil(limit_);
  renderedTime_ = pitTime;
  lastTime_ = std::max(lastTime_, pitTime);
  out_ = nullptr;
}

void SpeakerRenderer::Advance(uint64_t before) {
  circuit_.SkipSilentPeriods(before);
  while (circuit_.NextTransition() < before) {
    const uint64_t time = circuit_.NextTransition();
    circuit_.TakeTransition();
    Follow(time);
    circuit_.SkipSilentPeriods(before);
  }
}

void SpeakerRenderer::Apply(const SpeakerEvent& e) {
  circuit_.Write(e);
  Follow(e.time);
}

void SpeakerRenderer::Follow(uint64_t time) {
  lastTime_ = std::max(lastTime_, time);
  const int64_t value = (int64_t{amplitude_} * circuit_.Level()) >> 16;
  if (value == coneValue_) return;
  AddStep(time, value - coneValue_);
  coneValue_ = value;
}

void SpeakerRenderer::AddStep(uint64_t time, int64_t delta) {
  const uint64_t position = SubsamplePosition(time) + (uint64_t{1} << (kPositionBits - 1));
  uint64_t nearest = position >> kPositionBits;
  const uint32_t within = static_cast<uint32_t>(position & ((1u << kPositionBits) - 1));
  const uint32_t phase = within >> kBlendBits;
  const int32_t blend = static_cast<int32_t>(within & ((1u << kBlendBits) - 1));
  // Samples up to `nearest` are complete: no later step reaches them. Emitting them keeps
  // what lies ahead short.
  EmitUntil(std::min(nearest + 1, limit_));
  // Time order makes this impossible; should it ever happen, the step comes late but whole.
  if (nearest + 1 < emitted_) nearest = emitted_ - 1;
  const std::array<double, kTaps>& a = kernel_[phase];
  const std::array<double, kTaps>& b = kernel_[phase + 1];
  const double fromA = static_cast<double>(delta * ((1 << kBlendBits) - blend));
  const double fromB = static_cast<double>(delta * blend);
  if (nearest + 1 + kTaps - aheadStart_ > kAhead) Compact();
  double* at = ahead_.data() + (nearest + 1 - aheadStart_);
  for (int k = 0; k < kTaps; ++k) at[k] += fromA * a[k] + fromB * b[k];
}

void SpeakerRenderer::Compact() {
  // Only the samples after the emitted ones can hold anything.
  const size_t done = static_cast<size_t>(emitted_ - aheadStart_);
  std::copy(ahead_.begin() + done, ahead_.end(), ahead_.begin());
  std::fill(ahead_.end() - done, ahead_.end(), 0.0);
  aheadStart_ = emitted_;
}

void SpeakerRenderer::EmitUntil(uint64_t count) {
  for (; emitted_ < count; ++emitted_) {
    if (emitted_ - aheadStart_ == kAhead) Compact();
    double& slot = ahead_[emitted_ - aheadStart_];
    integrator_ += static_cast<int64_t>(slot);
    slot = 0.0;
    integrator_ -= integrator_ >> leakShift_;
    const int64_t sample = (integrator_ + (int64_t{1} << (kSampleBits - 1))) >> kSampleBits;
    out_[emitted_ - outFirst_] =
        static_cast<int16_t>(std::clamp<int64_t>(sample, INT16_MIN, INT16_MAX));
  }
}

std::vector<int16_t> RenderSpeakerRecord(const std::vector<SpeakerEvent>& events, uint64_t end,
                                         const SpeakerRendererConfig& config) {
  SpeakerRenderer renderer(config);
  for (const SpeakerEvent& e : events) renderer.Feed(e);
  // Run on by the latency, then drop it, so that sample n shows virtual time n / rate.
  std::vector<int16_t> out;
  const uint64_t needed = renderer.SamplesBefore(end) + SpeakerRenderer::kLatency;
  const uint64_t cyclesPerSample = kPitHz / renderer.SampleRate() + 1;
  renderer.RenderUntil(end + (SpeakerRenderer::kLatency + 1) * cyclesPerSample, out);
  out.resize(needed);
  out.erase(out.begin(), out.begin() + SpeakerRenderer::kLatency);
  return out;
}

}  // namespace nd::pc
