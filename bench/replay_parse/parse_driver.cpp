// Times the replay reader on a long two-player game: the same source file is compiled against
// the parser of two revisions by compare.sh, so both are measured side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/replay/replay_file.hpp"
#include "host/replay/replay_format.hpp"

namespace {

// A busy two-player game: both sides' keys, grey arrows, a few raw bytes and comments, at
// mixed times, as a recording of a long session holds them.
std::string LongReplay(size_t lines) {
  static const char* kNames[] = {"Q",   "W",   "E",   "A",   "S",  "D",    "Z",     "X",
                                 "C",   "KP7", "KP8", "KP9", "KP4", "KP5", "KP6",  "KP1",
                                 "KP2", "KP3", "UP",  "LEFT", "RIGHT", "DOWN", "F7", "SPACE"};
  std::string text = "novaduel-replay 1\nseed 1000000\n";
  uint64_t tick = 30;
  uint32_t state = 12345;
  for (size_t i = 0; i < lines; ++i) {
    state = state * 1103515245u + 12345u;
    tick += 1 + (state >> 16) % 3;
    const char* name = kNames[(state >> 8) % (sizeof kNames / sizeof *kNames)];
    text += std::to_string(tick);
    if (state & 1) text += "+" + std::to_string((state >> 4) % 16390);
    if (i % 997 == 0) {
      text += " byte 0x2A\n";
    } else {
      text += (state & 2) ? " up " : " down ";
      text += name;
      text += '\n';
    }
    if (i % 5000 == 0) text += "# a comment\n";
  }
  text += "end " + std::to_string(tick + 10) + "\n";
  return text;
}

template <typename F>
double MedianMs(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 600'000;
  const char* path = argc > 2 ? argv[2] : "/tmp/novaduel-parse-bench.replay";
  int runs = 15;
  std::string text = LongReplay(lines);
  std::ofstream(path, std::ios::binary) << text;
  size_t keys = 0;
  double parse = MedianMs(runs, [&] { keys = nd::host::ParseReplay(text, "bench").keys.size(); });
  double load = MedianMs(runs, [&] { keys = nd::host::LoadReplay(path).keys.size(); });
  std::printf("%zu lines, %zu bytes, %zu key bytes: parse %.1f ms, load %.1f ms (median of %d)\n",
              lines, text.size(), keys, parse, load, runs);
  std::remove(path);
  return 0;
}
