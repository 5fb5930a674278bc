// The replay player on a 30-minute game: what its keyframes hold once it has been played
// through, and how long a seek to a random moment takes (a load and at most one spacing of
// ticks), the longest of them as well as their mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "host/replay/replay_player.hpp"

namespace {

using nd::host::TickTime;

constexpr uint64_t kThirtyMinutes = 30 * 60 * nd::pc::kPitHz / nd::machine::kGameTimerDivisor;

// Both robots with the planet and gravity, and F2 every 64 ticks: duel after duel.
nd::host::Replay Duels() {
  nd::host::Replay replay;
  replay.seed = 31'337;
  uint64_t t = 10;
  for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40}) {
    replay.keys.push_back({TickTime(t), key});
    replay.keys.push_back({TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
    t += 4;
  }
  for (t += 4; t < kThirtyMinutes; t += 64) {
    replay.keys.push_back({TickTime(t), 0x3C});
    replay.keys.push_back({TickTime(t + 2), 0xBC});
  }
  replay.endTick = kThirtyMinutes;
  return replay;
}

void KeyframeCounters(benchmark::State& state, const nd::host::ReplayPlayer& player) {
  const nd::host::Keyframes& frames = player.Frames();
  state.counters["keyframes"] = static_cast<double>(frames.Count());
  state.counters["keyframe_MB"] = static_cast<double>(frames.Bytes()) / (1 << 20);
  state.counters["spacing_ticks"] = static_cast<double>(frames.SpacingTicks());
}

// Playing the whole game through once, which makes every keyframe.
void PlayerThirtyMinutesThrough(benchmark::State& state) {
  const nd::host::Replay replay = Duels();
  for (auto _ : state) {
    nd::host::ReplayPlayer player(replay);
    player.RunUntil(player.EndTime());
    state.PauseTiming();
    KeyframeCounters(state, player);
    state.ResumeTiming();
  }
}
BENCHMARK(PlayerThirtyMinutesThrough)->Unit(benchmark::kMillisecond)->Iterations(3);

void PlayerThirtyMinutesSeek(benchmark::State& state) {
  nd::host::ReplayPlayer player(Duels());
  player.RunUntil(player.EndTime());
  std::mt19937_64 random(7);
  double longest = 0;
  for (auto _ : state) {
    const uint64_t target = random() % player.EndTime();
    const auto start = std::chrono::steady_clock::now();
    player.Seek(target);
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  KeyframeCounters(state, player);
  state.counters["longest_ms"] = longest;
}
BENCHMARK(PlayerThirtyMinutesSeek)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
