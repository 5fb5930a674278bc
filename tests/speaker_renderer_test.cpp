// The speaker, heard: the circuit's cone steps cycle by cycle, and the rendered audio measured,
// pitch by zero crossings and cleanliness by fitting the harmonics a tone may have.
#include "pc/speaker_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "arena/random.hpp"
#include "host/common/wav_file.hpp"
#include "machine/costs.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::pc {
namespace {

constexpr double kRate = 48'000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kPit = kPitHz;  // the PIT's input clock, for arithmetic in Hz
constexpr uint64_t kTickCycles = 16'390;
constexpr uint32_t kDriven = kConeDriven;
// A steady driven cone renders at this amplitude at the default volume.
constexpr double kAmplitude = 0.5 * SpeakerRenderer::kFullScale;

// Speaker writes as the emulated PC records them: port 0x61 only when bit 0 or 1 changes.
class Record {
 public:
  void Port61(uint64_t t, uint8_t value) {
    if ((value ^ port61_) & 3) events.push_back({t, SpeakerWrite::Port61, value});
    port61_ = value;
  }
  void Control(uint64_t t) { events.push_back({t, SpeakerWrite::Pit2Control, 0xB6}); }
  void Count(uint64_t t, uint16_t d) { events.push_back({t, SpeakerWrite::Pit2Count, d}); }
  void Play(uint64_t t, uint16_t d) {
    Port61(t, port61_ | 3);
    Control(t);
    Count(t, d);
  }
  void Off(uint64_t t) { Port61(t, port61_ & ~3); }

  std::vector<SpeakerEvent> events;

 private:
  uint8_t port61_ = 0;
};

double SampleAt(uint64_t pitTime) {
  return pitTime * kRate / kPitHz;
}
size_t SampleIndex(double seconds) {
  return static_cast<size_t>(seconds * kRate);
}
uint64_t Cycles(double seconds) {
  return static_cast<uint64_t>(seconds * kPitHz);
}

// Times (in samples) where the signal crosses zero on its way from below -threshold to above
// +threshold or back, interpolated between samples.
std::vector<double> Crossings(const std::vector<int16_t>& s, size_t begin, size_t end,
                              double threshold) {
  std::vector<double> times;
  int side = 0;
  double lastZero = -1;
  for (size_t i = begin + 1; i < end && i < s.size(); ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) {
      lastZero = static_cast<double>(i - 1) + s[i - 1] / static_cast<double>(s[i - 1] - s[i]);
    }
    const int now = s[i] > threshold ? 1 : s[i] < -threshold ? -1 : 0;
    if (now != 0 && now != side) {
      if (side != 0 && lastZero >= static_cast<double>(begin)) times.push_back(lastZero);
      side = now;
    }
  }
  return times;
}

// The pitch of a square wave from its crossings in both directions: two per period.
double PitchHz(const std::vector<double>& crossings) {
  if (crossings.size() < 3) return 0.0;
  return (crossings.size() - 1) / (2.0 * (crossings.back() - crossings.front())) * kRate;
}

double PitchBetween(const std::vector<int16_t>& s, uint64_t from, uint64_t to) {
  return PitchHz(Crossings(s, static_cast<size_t>(SampleAt(from)),
                           static_cast<size_t>(SampleAt(to)), 0.15 * kAmplitude));
}

// The mean square of what a constant and sinusoids at `hz` leave of the segment (least
// squares). For a steady tone fitted with all its harmonics below half the rate, what is left is
// aliasing, noise and clicks.
double UnexplainedPower(const std::vector<double>& s, size_t begin, size_t end,
                        const std::vector<double>& hz) {
  const size_t n = 1 + 2 * hz.size();
  std::vector<double> ata(n * n, 0.0), atb(n, 0.0), basis(n);
  double energy = 0.0;
  for (size_t i = begin; i < end; ++i) {
    const double t = static_cast<double>(i) / kRate;
    basis[0] = 1.0;
    for (size_t k = 0; k < hz.size(); ++k) {
      basis[1 + 2 * k] = std::cos(2 * kPi * hz[k] * t);
      basis[2 + 2 * k] = std::sin(2 * kPi * hz[k] * t);
    }
    for (size_t a = 0; a < n; ++a) {
      atb[a] += basis[a] * s[i];
      for (size_t b = a; b < n; ++b) ata[a * n + b] += basis[a] * basis[b];
    }
    energy += s[i] * s[i];
  }
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < a; ++b) ata[a * n + b] = ata[b * n + a];
  // Gaussian elimination with partial pivoting on a copy; the solution c gives the explained
  // energy c . atb.
  std::vector<double> m = ata, r = atb;
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t row = col + 1; row < n; ++row)
      if (std::fabs(m[row * n + col]) > std::fabs(m[pivot * n + col])) pivot = row;
    for (size_t k = 0; k < n; ++k) std::swap(m[col * n + k], m[pivot * n + k]);
    std::swap(r[col], r[pivot]);
    for (size_t row = col + 1; row < n; ++row) {
      const double f = m[row * n + col] / m[col * n + col];
      for (size_t k = col; k < n; ++k) m[row * n + k] -= f * m[col * n + k];
      r[row] -= f * r[col];
    }
  }
  std::vector<double> c(n);
  for (size_t row = n; row-- > 0;) {
    double v = r[row];
    for (size_t k = row + 1; k < n; ++k) v -= m[row * n + k] * c[k];
    c[row] = v / m[row * n + row];
  }
  double explained = 0.0;
  for (size_t a = 0; a < n; ++a) explained += c[a] * atb[a];
  return (energy - explained) / static_cast<double>(end - begin);
}

// The power of a full-scale square wave at the default volume, for comparison.
constexpr double kFullPower = kAmplitude * kAmplitude / 4;

std::vector<double> AsDouble(const std::vector<int16_t>& s) {
  return {s.begin(), s.end()};
}

// Every harmonic of f0 below half the sample rate.
std::vector<double> Harmonics(double f0) {
  std::vector<double> hz;
  for (double f = f0; f < kRate / 2; f += f0) hz.push_back(f);
  return hz;
}

// The record SoundTick writes on the emulated PC over `ticks` game ticks, with `before(i)`
// run ahead of the i-th (1-based); tick i falls at virtual time i * 16,390.
std::vector<SpeakerEvent> EffectRecord(int ticks, uint8_t firstTick,
                                       const std::function<void(int)>& before) {
  PC.Reset();
  ResetGameState();
  g.soundOn = 1;
  g.tick = static_cast<uint8_t>(firstTick - 1);
  for (int i = 1; i <= ticks; ++i) {
    PC.AdvanceClock(kTickCycles);
    ++g.tick;
    before(i);
    SoundTick();
  }
  return PC.speakerEvents;
}

}  // namespace

void PrintTo(const SpeakerStep& s, std::ostream* os) {
  *os << "{" << s.time << ", " << s.level << "}";
}

namespace {

uint64_t TickTime(int i) {
  return static_cast<uint64_t>(i) * kTickCycles;
}

// ---- The circuit, cycle by cycle.

struct CircuitCase {
  const char* name;
  std::function<void(Record&)> write;
  uint64_t end;
  std::vector<SpeakerStep> steps;
  // Small counts keep the cases short; they are ultrasonic, so by default every edge is kept.
  uint32_t meanAboveHz = UINT32_MAX;
};

TEST(SpeakerCircuitTest, ConeFollowsGateDataAndCounterTwo) {
  const CircuitCase cases[] = {
      {"a fresh count starts with the high half one clock after it is written; odd counts give "
       "the high half the extra cycle",
       [](Record& r) { r.Play(100, 7); },
       120,
       {{100, kDriven}, {105, 0}, {108, kDriven}, {112, 0}, {115, kDriven}, {119, 0}}},
      {"a count rewritten without a control word waits for the end of the half-cycle",
       [](Record& r) {
         r.Play(100, 10);
         r.Count(113, 4);
       },
       123,
       {{100, kDriven},
        {106, 0},
        {111, kDriven},
        {116, 0},
        {118, kDriven},
        {120, 0},
        {122, kDriven}}},
      {"a control word sets the output high and stops it until the count comes",
       [](Record& r) {
         r.Play(100, 10);
         r.Control(108);
         r.Count(130, 6);
       },
       140,
       {{100, kDriven}, {106, 0}, {108, kDriven}, {134, 0}, {137, kDriven}}},
      {"a low gate holds the output high; raising it restarts the count",
       [](Record& r) {
         r.Play(100, 10);
         r.Port61(108, 0x02);
         r.Port61(150, 0x03);
       },
       165,
       {{100, kDriven}, {106, 0}, {108, kDriven}, {156, 0}, {161, kDriven}}},
      {"with the gate clear the cone follows the data bit alone",
       [](Record& r) {
         r.Play(100, 10);
         r.Port61(103, 0x02);
         r.Port61(200, 0x00);
         r.Port61(300, 0x02);
         r.Port61(301, 0x00);
       },
       400,
       {{100, kDriven}, {200, 0}, {300, kDriven}, {301, 0}}},
      {"the data bit off silences a running count; on again, the cone takes the output as it is",
       [](Record& r) {
         r.Port61(100, 0x01);
         r.Control(100);
         r.Count(100, 10);
         r.Port61(108, 0x03);
       },
       117,
       {{111, kDriven}, {116, 0}}},
      {"a count of 0 is 65,536",
       [](Record& r) { r.Play(0, 0); },
       70'000,
       {{0, kDriven}, {32'769, 0}, {65'537, kDriven}}},
      {"a tone above half the rate reads as its mean; a new count still waits for the half-cycle",
       [](Record& r) {
         r.Play(100, 40);
         r.Count(105, 41);
       },
       1'000,
       {{100, kDriven / 2}, {121, 21 * kDriven / 41}},
       24'000},
      {"nothing written, nothing moves", [](Record&) {}, 1'000, {}},
  };
  for (const CircuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    c.write(r);
    EXPECT_EQ(SpeakerSteps(r.events, c.end, c.meanAboveHz), c.steps);
  }
}

// ---- The effects, heard.

TEST(SpeakerRendererTest, PhaserSweepRisesThroughItsSixteenPitchesThenStops) {
  std::vector<SpeakerEvent> events = EffectRecord(20, 1, [](int i) {
    if (i == 1) StartSweep();
  });
  std::vector<int16_t> s = RenderSpeakerRecord(events, TickTime(21) + Cycles(0.6));
  for (int i = 0; i < 16; ++i) {
    const double expected = kPit / (1984 - 64 * i);
    const double measured = PitchBetween(s, TickTime(1 + i) + 600, TickTime(2 + i) - 600);
    EXPECT_NEAR(measured / expected, 1.0, 0.002) << "tone " << i << ": " << measured << " Hz";
  }
  // Silenced at the 17th tick: no tone after it, and the cone's last swing dies away to zero.
  EXPECT_TRUE(
      Crossings(s, static_cast<size_t>(SampleAt(TickTime(17))) + 64, s.size(), 0.02 * kAmplitude)
          .empty());
  for (size_t i = static_cast<size_t>(SampleAt(TickTime(21))) + SampleIndex(0.5); i < s.size(); ++i)
    ASSERT_EQ(s[i], 0) << "sample " << i;
}

TEST(SpeakerRendererTest, TorpedoClickIsTwoTicksAt9322Hz) {
  std::vector<SpeakerEvent> events = EffectRecord(4, 1, [](int i) {
    if (i == 1) RaiseSound(kSoundTorpedo);
  });
  std::vector<int16_t> s = RenderSpeakerRecord(events, TickTime(5));
  const double expected = kPit / 128;
  // Let the blocker take most of the tone's own DC away before counting half-periods.
  const double measured = PitchBetween(s, TickTime(1) + Cycles(0.005), TickTime(3) - 600);
  EXPECT_NEAR(measured / expected, 1.0, 0.002) << measured << " Hz";
  // The tone begins at the first tick and is cut at the third.
  std::vector<double> crossings = Crossings(s, 0, s.size(), 0.05 * kAmplitude);
  ASSERT_FALSE(crossings.empty());
  EXPECT_GT(crossings.front(), SampleAt(TickTime(1)) - 2);  // a band-limited step leads in a little
  EXPECT_LT(crossings.front(), SampleAt(TickTime(1)) + 2 * kRate / expected);
  EXPECT_NEAR(crossings.back(), SampleAt(TickTime(3)), kRate / expected);
  EXPECT_TRUE(
      Crossings(s, static_cast<size_t>(SampleAt(TickTime(3))) + 20, s.size(), 0.02 * kAmplitude)
          .empty());
}

TEST(SpeakerRendererTest, ShieldWarningAlternatesTwoTonesEvery32Ticks) {
  std::vector<SpeakerEvent> events = EffectRecord(96, 64, [](int) {
    g.SoundFlags |= kSoundWarning;  // as the tick raises it at every 32nd tick
  });
  std::vector<int16_t> s = RenderSpeakerRecord(events, TickTime(97));
  const struct {
    int from, to;
    uint16_t divisor;
  } tones[] = {{1, 33, 1024}, {33, 65, 2048}, {65, 97, 1024}};
  for (const auto& tone : tones) {
    const double expected = kPit / tone.divisor;
    const double measured = PitchBetween(s, TickTime(tone.from) + Cycles(0.01), TickTime(tone.to));
    EXPECT_NEAR(measured / expected, 1.0, 0.002) << "divisor " << tone.divisor << ": " << measured;
  }
}

TEST(SpeakerRendererTest, HyperspaceWhineFallsTickByTick) {
  std::vector<SpeakerEvent> events = EffectRecord(64, 1, [](int i) {
    g.hyperCountLeft = static_cast<uint8_t>(i);
    g.SoundFlags |= kSoundHyperspace;
  });
  std::vector<int16_t> s = RenderSpeakerRecord(events, TickTime(65));
  // Each tick plays its tone afresh; measure inside the ticks that hold a few half-periods.
  for (int count = 2; count <= 24; ++count) {
    const double expected = kPit / (256 * count);
    const double measured = PitchBetween(s, TickTime(count) + 600, TickTime(count + 1) - 600);
    EXPECT_NEAR(measured / expected, 1.0, 0.002) << "count " << count << ": " << measured;
  }
}

TEST(SpeakerRendererTest, BothCloudsWhineAtTheSumOfTheirCounts) {
  std::vector<SpeakerEvent> events = EffectRecord(12, 1, [](int) {
    g.hyperCountLeft = 10;
    g.hyperCountRight = 30;
    g.SoundFlags |= kSoundHyperspace;
  });
  std::vector<int16_t> s = RenderSpeakerRecord(events, TickTime(13));
  const double expected = kPit / 10'240;
  for (int tick = 4; tick <= 12; ++tick) {
    const double measured = PitchBetween(s, TickTime(tick) + 600, TickTime(tick + 1) - 600);
    EXPECT_NEAR(measured / expected, 1.0, 0.002) << "tick " << tick << ": " << measured;
  }
}

// ---- Clean audio.

struct ToneCase {
  uint16_t divisor;
};

TEST(SpeakerRendererTest, SteadyTonesHoldNothingButTheirHarmonics) {
  // 9,322 Hz: every harmonic above the fundamental lies beyond half the rate and would fold
  // back as hiss if the steps were not band-limited.
  const ToneCase cases[] = {{128}, {256}, {1024}, {77}, {50}};
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "divisor " << c.divisor);
    Record r;
    r.Play(0, c.divisor);
    std::vector<int16_t> s = RenderSpeakerRecord(r.events, Cycles(0.6));
    const double f0 = kPit / c.divisor;
    const double left =
        UnexplainedPower(AsDouble(s), SampleIndex(0.35), SampleIndex(0.6), Harmonics(f0)) /
        kFullPower;
    EXPECT_LT(left, 1e-7) << 10 * std::log10(left) << " dB";
  }
}

TEST(SpeakerRendererTest, TheCleanlinessMeasureCatchesAPointSampledSquareWave) {
  // The same 9,322 Hz tone sampled naively, with its mean taken out: the measure must see the
  // aliases, or the test above proves nothing.
  Record r;
  r.Play(0, 128);
  std::vector<SpeakerStep> steps = SpeakerSteps(r.events, Cycles(0.6));
  std::vector<double> naive(SampleIndex(0.6));
  size_t next = 0;
  uint32_t level = 0;
  for (size_t i = 0; i < naive.size(); ++i) {
    const double t = i * kPit / kRate;
    while (next < steps.size() && steps[next].time <= t) level = steps[next++].level;
    naive[i] = level * kAmplitude / kDriven - kAmplitude / 2;
  }
  const double left =
      UnexplainedPower(naive, SampleIndex(0.35), SampleIndex(0.6), Harmonics(kPit / 128)) /
      kFullPower;
  EXPECT_GT(left, 1e-2);
}

TEST(SpeakerRendererTest, ToneAboveHalfTheRateIsHeardOnlyAsItsStep) {
  Record r;
  r.Play(0, 40);  // 29.8 kHz
  r.Off(Cycles(0.5));
  std::vector<int16_t> s = RenderSpeakerRecord(r.events, Cycles(1.2));
  // The cone moves to its mean and back: one step up, one down, no tone in between.
  EXPECT_NEAR(*std::max_element(s.begin(), s.end()), kAmplitude / 2, 0.1 * kAmplitude);
  EXPECT_NEAR(*std::min_element(s.begin(), s.end()), -kAmplitude / 2, 0.1 * kAmplitude);
  for (size_t i = SampleIndex(0.25); i < SampleIndex(0.499); ++i) ASSERT_LE(std::abs(s[i]), 1) << i;
  EXPECT_EQ(s.back(), 0);
}

TEST(SpeakerRendererTest, SilenceIsExactlyZero) {
  {
    SCOPED_TRACE("an empty record");
    std::vector<int16_t> s = RenderSpeakerRecord({}, Cycles(0.2));
    EXPECT_EQ(s.size(), SampleIndex(0.2));
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), static_cast<long>(s.size()));
  }
  {
    SCOPED_TRACE("tones programmed with the data bit off");
    Record r;
    r.Port61(100, 0x01);
    r.Control(100);
    r.Count(100, 128);
    r.Control(Cycles(0.1));
    r.Count(Cycles(0.1), 2);
    r.Port61(Cycles(0.15), 0x00);
    std::vector<int16_t> s = RenderSpeakerRecord(r.events, Cycles(0.2));
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), static_cast<long>(s.size()));
  }
  {
    SCOPED_TRACE("before a tone begins, only the step's own lead-in moves");
    Record r;
    r.Play(Cycles(0.1), 1024);
    std::vector<int16_t> s = RenderSpeakerRecord(r.events, Cycles(0.2));
    const size_t start = static_cast<size_t>(SampleAt(Cycles(0.1)));
    for (size_t i = 0; i + SpeakerRenderer::kLatency < start; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_GT(s[start + 2], 0.9 * kAmplitude);
  }
}

TEST(SpeakerRendererTest, NoDcOffsetWhileATonePlaysOrTheConeIsHeld) {
  Record r;
  r.Play(0, 1024);
  r.Port61(Cycles(1.0), 0x02);  // gate off, data on: the cone is held out
  std::vector<int16_t> s = RenderSpeakerRecord(r.events, Cycles(2.0));
  // Whole periods of the tone, once the blocker has settled.
  const double period = kRate * 1024 / kPit;
  const size_t begin = SampleIndex(0.4);
  const size_t end = begin + static_cast<size_t>(std::floor(200 * period));
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += s[i];
  EXPECT_LT(std::fabs(sum / (end - begin)), 0.002 * kAmplitude);
  // The held cone settles back to zero.
  for (size_t i = SampleIndex(1.7); i < s.size(); ++i) ASSERT_EQ(s[i], 0) << "sample " << i;
}

TEST(SpeakerRendererTest, VolumeScalesTheOutput) {
  Record r;
  r.Play(0, 256);
  auto rms = [&](float volume) {
    std::vector<int16_t> s = RenderSpeakerRecord(r.events, Cycles(0.5), {48'000, volume});
    double e = 0;
    for (size_t i = SampleIndex(0.3); i < s.size(); ++i) e += static_cast<double>(s[i]) * s[i];
    return std::sqrt(e / (s.size() - SampleIndex(0.3)));
  };
  const double half = rms(0.5f), quarter = rms(0.25f);
  EXPECT_NEAR(quarter / half, 0.5, 0.005);
  EXPECT_NEAR(half, kAmplitude / 2, 0.05 * kAmplitude);  // a square wave's RMS
  EXPECT_EQ(rms(0.0f), 0.0);
  EXPECT_NEAR(rms(1.0f) / half, 2.0, 0.01);
}

// The explosion's kind of noise: random data-bit flips with the gate clear, after a tone.
std::vector<SpeakerEvent> ExplosionLikeRecord(uint64_t start) {
  Record r;
  r.Play(0, 128);
  uint8_t port = 0x03;
  SeedRandom(0x12345678);
  for (uint32_t pass = 1; pass <= 128; ++pass) {
    const uint64_t passStart = start + (pass - 1) * uint64_t{machine::kExplosionPassCycles};
    for (uint32_t i = 1; i <= machine::kExplosionParticles; ++i) {
      if (i % pass != 0) continue;
      const uint16_t random = Random();
      if (random & 0x200) port ^= 0x02;
      port &= 0xFE;
      r.Port61(passStart + machine::ExplosionStepEnd(i - 1), port);
    }
  }
  r.Off(start + 128 * uint64_t{machine::kExplosionPassCycles});
  return r.events;
}

TEST(SpeakerRendererTest, SameRecordSameSamplesHoweverTheHostSlicesIt) {
  std::vector<SpeakerEvent> events = ExplosionLikeRecord(Cycles(0.05));
  const uint64_t end = Cycles(1.3);

  SpeakerRenderer whole;
  for (const SpeakerEvent& e : events) whole.Feed(e);
  std::vector<int16_t> once;
  whole.RenderUntil(end, once);
  EXPECT_EQ(once.size(), whole.SamplesBefore(end));

  // Writes fed as they happen, audio pulled in slices of every size, some shorter than a sample.
  SpeakerRenderer sliced;
  std::vector<int16_t> pieces;
  std::mt19937 rng(7);
  size_t next = 0;
  for (uint64_t t = 0; t < end;) {
    t = std::min<uint64_t>(end, t + 1 + rng() % 3000);
    while (next < events.size() && events[next].time < t) sliced.Feed(events[next++]);
    sliced.RenderUntil(t, pieces);
    ASSERT_EQ(pieces.size(), sliced.SamplesBefore(t));
  }
  EXPECT_EQ(pieces, once);
  EXPECT_EQ(RenderSpeakerRecord(events, end), RenderSpeakerRecord(events, end));
  EXPECT_NE(std::count(once.begin(), once.end(), 0), static_cast<long>(once.size()));
}

// A step shows as a short burst of large sample-to-sample moves; between steps only the
// blocker's slow drift remains. Each burst: when the signal passes halfway between where it was
// before the step's lead-in and where it is after its ringing (a band-limited step is
// symmetric about its time), and how far it moves.
struct Burst {
  double centre = 0, rise = 0;
};

std::vector<Burst> Bursts(const std::vector<int16_t>& s, size_t begin, size_t end) {
  std::vector<Burst> bursts;
  const int big = static_cast<int>(0.05 * kAmplitude);
  const size_t reach = SpeakerRenderer::kTaps / 2;
  end = std::min(end, s.size());
  for (size_t i = std::max<size_t>(begin, reach + 1); i + 2 * reach < end; ++i) {
    if (std::abs(s[i] - s[i - 1]) < big) continue;
    const double before = s[i - reach], after = s[i + reach];
    const double half = (before + after) / 2;
    Burst b;
    b.rise = after - before;
    b.centre = -1;
    for (size_t j = i; j < i + reach; ++j) {
      if ((s[j - 1] - half) * (s[j] - half) <= 0 && s[j] != s[j - 1]) {
        b.centre = static_cast<double>(j - 1) + (half - s[j - 1]) / (s[j] - s[j - 1]);
        break;
      }
    }
    bursts.push_back(b);
    i += reach;
  }
  return bursts;
}

TEST(SpeakerRendererTest, EachDataFlipWithTheGateClearIsOneStep) {
  // Flips far enough apart to tell apart, at irregular times.
  Record r;
  std::mt19937 rng(11);
  std::vector<uint64_t> flips;
  uint8_t port = 0;
  uint64_t t = Cycles(0.01);
  for (int i = 0; i < 40; ++i) {
    t += Cycles(0.002) + rng() % Cycles(0.004);
    port ^= 0x02;
    r.Port61(t, port);
    flips.push_back(t);
  }
  std::vector<int16_t> s = RenderSpeakerRecord(r.events, t + Cycles(0.05));
  std::vector<Burst> bursts = Bursts(s, 0, s.size());
  ASSERT_EQ(bursts.size(), flips.size());
  for (size_t k = 0; k < flips.size(); ++k) {
    EXPECT_NEAR(bursts[k].centre, SampleAt(flips[k]), 0.1) << "flip " << k;
    EXPECT_NEAR(bursts[k].rise, (k % 2 == 0 ? 1 : -1) * kAmplitude, 0.1 * kAmplitude)
        << "flip " << k;
  }
}

TEST(SpeakerRendererTest, ExplosionClicksAreOneStepPerFlip) {
  const uint64_t start = Cycles(0.05);
  std::vector<SpeakerEvent> events = ExplosionLikeRecord(start);
  // The cone: each recorded write after the gate-clearing first one flips the data bit and
  // makes one full step; the first makes one only if the cone was not already where the data
  // bit holds it.
  std::vector<SpeakerStep> steps = SpeakerSteps(events, Cycles(1.2));
  std::vector<uint64_t> flips;
  for (const SpeakerEvent& e : events)
    if (e.what == SpeakerWrite::Port61 && e.time > start) flips.push_back(e.time);
  ASSERT_GT(flips.size(), 200u);
  std::vector<uint64_t> stepTimes;
  for (const SpeakerStep& st : steps) {
    if (st.time < flips.front()) continue;  // the tone, until the gate goes
    EXPECT_TRUE(st.level == 0 || st.level == kDriven);
    if (st.time != flips.front()) stepTimes.push_back(st.time);
  }
  EXPECT_EQ(stepTimes, std::vector<uint64_t>(flips.begin() + 1, flips.end()));

  // The audio: from pass 25 on the clicks lie some 90 samples apart or more, and each one is
  // heard as one step at its time.
  const uint64_t from = start + 24 * uint64_t{machine::kExplosionPassCycles};
  std::vector<int16_t> s = RenderSpeakerRecord(events, Cycles(1.2));
  std::vector<uint64_t> late;
  for (uint64_t t : flips)
    if (t >= from) late.push_back(t);
  std::vector<Burst> bursts = Bursts(s, static_cast<size_t>(SampleAt(from)) - 8, s.size());
  ASSERT_EQ(bursts.size(), late.size());
  for (size_t k = 0; k < late.size(); ++k) {
    EXPECT_NEAR(bursts[k].centre, SampleAt(late[k]), 0.1) << "click " << k;
    EXPECT_NEAR(std::fabs(bursts[k].rise), kAmplitude, 0.1 * kAmplitude) << "click " << k;
  }
}

// ---- The WAV file.

TEST(SpeakerWavTest, WritesAPlainMono16BitRiffFile) {
  const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768};
  const std::vector<uint8_t> b = host::EncodeWav(samples, 48'000);
  ASSERT_EQ(b.size(), 44u + 10u);
  auto tag = [&](size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); };
  auto u32 = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  };
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  EXPECT_EQ(tag(0), "RIFF");
  EXPECT_EQ(u32(4), 46u);
  EXPECT_EQ(tag(8), "WAVE");
  EXPECT_EQ(tag(12), "fmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);  // PCM
  EXPECT_EQ(u16(22), 1);  // mono
  EXPECT_EQ(u32(24), 48'000u);
  EXPECT_EQ(u32(28), 96'000u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(tag(36), "data");
  EXPECT_EQ(u32(40), 10u);
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(static_cast<int16_t>(u16(44 + 2 * i)), samples[i]) << i;

  const std::string path = testing::TempDir() + "speaker_wav_test.wav";
  ASSERT_TRUE(host::WriteWavFile(path, samples, 48'000));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> onDisk{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(onDisk, b);
  std::remove(path.c_str());
  EXPECT_FALSE(host::WriteWavFile(testing::TempDir() + "no/such/folder/x.wav", samples));
}

}  // namespace
}  // namespace nd::pc
