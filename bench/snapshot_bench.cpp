// Saving and loading the whole running game, to compare with the cost of one tick of a robot
// duel (RobotDuels in the same run: one over its ticks per second).
#include <benchmark/benchmark.h>

#include "host/headless/session.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/snapshot.hpp"
#include "pc/pc.hpp"

namespace {

using nd::host::TickTime;

// Both robots, the planet and gravity from tick 10, a duel from tick 30 to its explosion (ticks
// 390 to 570); before that, attract mode, with the most coroutine frames.
nd::host::SessionConfig Duel() {
  nd::host::SessionConfig config;
  config.seed = 31'337;
  uint64_t t = 10;
  for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40, 0x3C}) {
    config.keys.push_back({TickTime(t), key});
    config.keys.push_back({TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
    t += 4;
  }
  return config;
}

void Reach(benchmark::State& state, nd::host::Session& session) {
  session.RunToTick(static_cast<uint64_t>(state.range(0)));
}

void BM_SnapshotSave(benchmark::State& state) {
  nd::host::Session session(Duel());
  Reach(state, session);
  nd::machine::Snapshot snapshot;
  for (auto _ : state) {
    nd::machine::Save(snapshot);
    benchmark::DoNotOptimize(snapshot.frames.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(snapshot.Bytes());
  state.counters["frame_bytes"] = static_cast<double>(snapshot.frames.size());
}

void BM_SnapshotLoad(benchmark::State& state) {
  nd::host::Session session(Duel());
  Reach(state, session);
  nd::machine::Snapshot snapshot;
  nd::machine::Save(snapshot);
  for (auto _ : state) {
    nd::machine::Load(snapshot);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(snapshot.Bytes());
}

void BM_SnapshotStateHash(benchmark::State& state) {
  nd::host::Session session(Duel());
  Reach(state, session);
  for (auto _ : state) benchmark::DoNotOptimize(nd::machine::StateHash());
}

// Tick 20: attract mode; tick 200: the duel in play; tick 450: the explosion.
BENCHMARK(BM_SnapshotSave)->Arg(20)->Arg(200)->Arg(450);
BENCHMARK(BM_SnapshotLoad)->Arg(20)->Arg(200)->Arg(450);
BENCHMARK(BM_SnapshotStateHash)->Arg(200);

}  // namespace
