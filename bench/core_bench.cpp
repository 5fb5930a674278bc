// The arena core's costs: one game tick, one image blit, a star field, one pace point.
#include <benchmark/benchmark.h>

#include "arena/object_table.hpp"
#include "arena/planet.hpp"
#include "arena/random.hpp"
#include "arena/tick.hpp"
#include "data/images.hpp"
#include "display/screen.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {
namespace {

void ResetForBench() {
  pc::PC.Reset();
  ResetGameState();
  BuildRowTable();
  g.ObjectTable = ObjectTemplate;
}

// Every slot in flight with impulse and gravity on: the busiest tick there is.
void BM_GameTickAllSlotsActive(benchmark::State& state) {
  ResetForBench();
  ObjectTableData& o = g.ObjectTable;
  g.Options = kOptionGravity;
  g.soundOn = 1;
  for (int s = 0; s < kSlots; ++s) {
    o.state[s] = 1;
    o.x[s] = static_cast<int16_t>(40 + 35 * s);
    o.y[s] = static_cast<int16_t>(20 + 10 * s);
    o.vx[s] = 1;
    o.vyFrac[s] = 0x8000;
    o.life(s) = 40;
  }
  o.drive[0] = o.drive[8] = 1;
  o.turnRate[0] = 2;
  for (auto _ : state) {
    GameTimerIsr();
    for (int s = 1; s < kSlots; ++s) o.life(s) = 40;  // keep them flying
  }
}
BENCHMARK(BM_GameTickAllSlotsActive);

void BM_XorBlit16Rows(benchmark::State& state) {
  ResetForBench();
  int16_t x = 8;
  for (auto _ : state) {
    XorBlit(x, 100, 16, data::ShipImagesLeft[3]);
    x = static_cast<int16_t>(x == 631 ? 8 : x + 1);
  }
  benchmark::DoNotOptimize(pc::PC.video.data());
}
BENCHMARK(BM_XorBlit16Rows);

// A new star field, as every game and every return to attract mode draws: 512 stars from
// about 2,260 draws, each kept or rejected at random.
void BM_DrawStars(benchmark::State& state) {
  ResetForBench();
  SeedRandom(31'337);
  for (auto _ : state) DrawStars();
  benchmark::DoNotOptimize(pc::PC.video.data());
}
BENCHMARK(BM_DrawStars);

pc::Task PaceForEver() {
  for (;;) co_await pc::PC.Pace(1);
}

// A pace point at which nothing falls due: the timer is stopped for the measurement.
void BM_PacePointNothingDue(benchmark::State& state) {
  ResetForBench();
  pc::PC.Out(0x43, 0x34);  // counter 0 waits for a count that never comes
  pc::PC.Start(PaceForEver);
  pc::PC.RunUntil(0);
  uint64_t t = 0;
  for (auto _ : state) pc::PC.RunUntil(++t);
}
BENCHMARK(BM_PacePointNothingDue);

// Pace points inside a longer run of the host: nothing due, so none of them suspends.
void BM_PacePointWithinARun(benchmark::State& state) {
  ResetForBench();
  pc::PC.Out(0x43, 0x34);
  pc::PC.Start(PaceForEver);
  pc::PC.RunUntil(0);
  uint64_t t = 0;
  for (auto _ : state) pc::PC.RunUntil(t += 1000);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_PacePointWithinARun);

}  // namespace
}  // namespace nd
