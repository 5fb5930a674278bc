// Video export of a 60-second robot duel at 1280 x 960, the whole command as a user runs it
// (the game, the picture's conversion, the encoders, the file), on one core: times faster than
// real time for each kind.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/headless.hpp"
#include "host/replay/replay_file.hpp"

namespace {

using nd::host::TickTime;

constexpr uint64_t kMinute = 60 * nd::pc::kPitHz / nd::machine::kGameTimerDivisor;

// Both robots, the planet and gravity, then duel after duel.
std::string DuelReplay() {
  nd::host::Replay replay;
  replay.seed = 31'337;
  uint64_t t = 10;
  for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40}) {
    replay.keys.push_back({TickTime(t), key});
    replay.keys.push_back({TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
    t += 4;
  }
  for (t += 4; t < kMinute; t += 64) {
    replay.keys.push_back({TickTime(t), 0x3C});
    replay.keys.push_back({TickTime(t + 2), 0xBC});
  }
  replay.endTick = kMinute;
  const std::string path = "/tmp/novaduel-video-bench-" + std::to_string(getpid()) + ".replay";
  nd::host::WriteReplay(path, replay);
  return path;
}

void VideoExport(benchmark::State& state, const char* ext) {
  const std::string replay = DuelReplay();
  const std::string out = "/tmp/novaduel-video-bench-" + std::to_string(getpid()) + "." + ext;
  std::vector<std::string> args = {"novaduel", "--headless", "--replay", replay, "--video", out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  for (auto _ : state) {
    if (nd::host::RunHeadless(static_cast<int>(argv.size()), argv.data()) != 0) {
      state.SkipWithError("the export failed");
    }
  }
  FILE* f = std::fopen(out.c_str(), "rb");
  if (f) {
    std::fseek(f, 0, SEEK_END);
    state.counters["MB"] = static_cast<double>(std::ftell(f)) / (1 << 20);
    std::fclose(f);
  }
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  std::remove(out.c_str());
  std::remove(replay.c_str());
}
BENCHMARK_CAPTURE(VideoExport, mp4, "mp4")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(VideoExport, webm, "webm")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(VideoExport, gif, "gif")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(VideoExport, apng, "apng")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
