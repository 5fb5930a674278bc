// The headless runner's speed: ticks per second through robot-against-robot duels with the
// planet and gravity on, two frame passes per tick, every image drawn.
#include <benchmark/benchmark.h>

#include "host/headless/session.hpp"
#include "host/replay/replay_format.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace {

using nd::host::TickTime;

constexpr uint64_t kRunTicks = 200'000;

// Both robots, the planet and gravity; then F2 every 64 ticks, which starts the next duel soon
// after each explosion and does nothing during play.
nd::host::SessionConfig Duels() {
  nd::host::SessionConfig config;
  config.seed = 31'337;
  uint64_t t = 10;
  for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40}) {
    config.keys.push_back({TickTime(t), key});
    config.keys.push_back({TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
    t += 4;
  }
  for (t += 4; t < kRunTicks; t += 64) {
    config.keys.push_back({TickTime(t), 0x3C});
    config.keys.push_back({TickTime(t + 2), 0xBC});
  }
  return config;
}

void RobotDuels(benchmark::State& state) {
  const nd::host::SessionConfig config = Duels();
  uint64_t ticks = 0, games = 0;
  for (auto _ : state) {
    nd::host::Session session(config);
    session.RunToTick(kRunTicks);
    ticks += nd::pc::PC.TimerInterrupts();
    games += nd::g.scoreLeft + nd::g.scoreRight;
  }
  state.counters["ticks_per_second"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
  state.counters["duels"] =
      benchmark::Counter(static_cast<double>(games), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RobotDuels)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
