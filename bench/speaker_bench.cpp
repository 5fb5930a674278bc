// One second of speaker audio in the busiest cases the game makes, and one it never makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "machine/costs.hpp"
#include "pc/speaker_record.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::pc {
namespace {

class Record {
 public:
  void Port61(uint64_t t, uint8_t value) {
    if ((value ^ port61_) & 3) events.push_back({t, SpeakerWrite::Port61, value});
    port61_ = value;
  }
  void Play(uint64_t t, uint16_t d) {
    Port61(t, port61_ | 3);
    events.push_back({t, SpeakerWrite::Pit2Control, 0xB6});
    events.push_back({t, SpeakerWrite::Pit2Count, d});
  }
  uint8_t port61() const { return port61_; }
  std::vector<SpeakerEvent> events;

 private:
  uint8_t port61_ = 0;
};

// A torpedo's 9,322 Hz click runs into the explosion: 128 passes of 8,195 cycles whose speaker
// steps come every k-th particle step of pass k, 425 in all, each one here a flip of the data bit
// with the gate clear.
std::vector<SpeakerEvent> ExplosionSecond() {
  Record r;
  r.Play(0, 128);
  const uint64_t start = kPitHz - 128 * uint64_t{machine::kExplosionPassCycles};
  for (uint32_t pass = 1; pass <= 128; ++pass) {
    const uint64_t passStart = start + (pass - 1) * uint64_t{machine::kExplosionPassCycles};
    for (uint32_t i = pass; i <= machine::kExplosionParticles; i += pass) {
      const uint64_t t = passStart + machine::ExplosionStepEnd(i - 1);
      r.Port61(t, static_cast<uint8_t>((r.port61() ^ 0x02) & 0xFE));
    }
  }
  return r.events;
}

// The 9,322 Hz click under the explosion's flips, with the gate left on: the tone sounds while
// the data bit is on, so its edges and the clicks pile up.
std::vector<SpeakerEvent> ToneUnderClicks() {
  Record r;
  r.Play(0, 128);
  std::mt19937 rng(2);
  std::vector<uint64_t> times;
  for (int i = 0; i < 425; ++i) times.push_back(1 + rng() % (kPitHz - 1));
  std::sort(times.begin(), times.end());
  for (uint64_t t : times) r.Port61(t, static_cast<uint8_t>(r.port61() ^ 0x02));
  return r.events;
}

// The highest tone that is still drawn edge by edge at 48 kHz: 23,864 Hz, 47,728 edges a second.
std::vector<SpeakerEvent> HighestEdgeTone() {
  Record r;
  r.Play(0, 50);
  return r.events;
}

void RenderSecond(benchmark::State& state, const std::vector<SpeakerEvent>& events) {
  std::vector<int16_t> out;
  out.reserve(50'000);
  for (auto _ : state) {
    out.clear();
    SpeakerRenderer renderer;
    for (const SpeakerEvent& e : events) renderer.Feed(e);
    renderer.RenderUntil(kPitHz, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["samples"] = static_cast<double>(out.size());
}

void BM_SpeakerExplosionSecond(benchmark::State& state) {
  static const std::vector<SpeakerEvent> events = ExplosionSecond();
  RenderSecond(state, events);
}
BENCHMARK(BM_SpeakerExplosionSecond)->Unit(benchmark::kMicrosecond);

void BM_SpeakerToneUnderClicksSecond(benchmark::State& state) {
  static const std::vector<SpeakerEvent> events = ToneUnderClicks();
  RenderSecond(state, events);
}
BENCHMARK(BM_SpeakerToneUnderClicksSecond)->Unit(benchmark::kMicrosecond);

void BM_SpeakerHighestEdgeToneSecond(benchmark::State& state) {
  static const std::vector<SpeakerEvent> events = HighestEdgeTone();
  RenderSecond(state, events);
}
BENCHMARK(BM_SpeakerHighestEdgeToneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nd::pc
