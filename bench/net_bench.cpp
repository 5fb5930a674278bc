// Rollback's cost per frame at 8, 16 and 32 ticks deep (see rollback_frames.hpp); the page's
// figure for the same frames comes from bench/web.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "machine/snapshot.hpp"
#include "rollback_frames.hpp"

namespace {

void RollbackFrame(benchmark::State& state) {
  nd::bench::RollbackFrames frames(static_cast<uint64_t>(state.range(0)));
  double worstUs = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    frames.Frame();
    worstUs = std::max(
        worstUs, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
                     .count());
  }
  state.counters["worst_us"] = worstUs;
  state.counters["rollbacks"] = static_cast<double>(frames.Timeline().Stats().rollbacks);
  nd::machine::Snapshot s;
  nd::machine::Save(s);
  state.counters["ring_MB"] =
      static_cast<double>(s.Bytes() * nd::net::Rollback::kRingTicks) / (1 << 20);
}
BENCHMARK(RollbackFrame)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
