// Rollback's cost per frame: every frame a key of the other side arrives DEPTH ticks late, so
// the timeline goes back DEPTH ticks, runs them again and one tick more. A robot duel with the
// planet and gravity keeps the screen busy; the duels run into explosions and new games, so the
// largest frame is the worst case of play, not of one moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "host/net/rollback.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/snapshot.hpp"

namespace {

using nd::host::TickTime;
using nd::net::Side;

void RollbackFrame(benchmark::State& state) {
  const uint64_t depth = static_cast<uint64_t>(state.range(0));
  nd::net::Rollback tl(31'337);
  uint64_t t = 10;
  for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40, 0x3C}) {  // both robots, planet, gravity, play
    tl.Add(Side::Left, {TickTime(t), key});
    tl.Add(Side::Left, {TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
    t += 4;
  }
  tl.Promise(Side::Left, UINT64_MAX / 2);
  uint64_t now = TickTime(400);
  tl.Promise(Side::Right, now - TickTime(depth));
  tl.AdvanceTo(now);
  uint8_t key = 0x4C;
  double worstUs = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    // Keypad 5, pressed and released in turn: the right robot flies, so nothing changes, but
    // every late key still sends the timeline back.
    const uint64_t late = now - TickTime(depth) + 1;
    tl.Add(Side::Right, {late, key});
    tl.Promise(Side::Right, late);
    key ^= 0x80;
    now += TickTime(1);
    tl.AdvanceTo(now);
    worstUs = std::max(
        worstUs, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
                     .count());
    ++frames;
    // Every few seconds of play, F2 after an explosion starts the next duel.
    if (frames % 256 == 0) {
      tl.Add(Side::Left, {now + 1, 0x3C});
      tl.Add(Side::Left, {now + TickTime(2), 0xBC});
    }
  }
  state.counters["worst_us"] = worstUs;
  state.counters["rollbacks"] = static_cast<double>(tl.Stats().rollbacks);
  nd::machine::Snapshot s;
  nd::machine::Save(s);
  state.counters["ring_MB"] =
      static_cast<double>(s.Bytes() * nd::net::Rollback::kRingTicks) / (1 << 20);
}
BENCHMARK(RollbackFrame)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
