// libFuzzer target for the replay parser. Any text either reads as a replay or gives a
// ReplayError naming the file and line; nothing else may happen. A replay that reads must also
// survive being written out and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/replay/replay_format.hpp"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "replay parser fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nd::host::Replay replay;
  try {
    replay = nd::host::ParseReplay(text, "fuzz.txt");
  } catch (const nd::host::ReplayError& e) {
    std::string_view message = e.what();
    if (!message.starts_with("fuzz.txt:")) Broken("an error without the file's name", e.what());
    size_t digits = message.find_first_not_of("0123456789", 9);
    if (digits == 9 || digits == std::string_view::npos || message.substr(digits, 2) != ": ") {
      Broken("an error without a line number", e.what());
    }
    return 0;
  }
  uint64_t last = 0;
  for (const nd::pc::KeyByte& k : replay.keys) {
    if (k.time < last) Broken("a time that goes backwards was accepted", std::string(text));
    last = k.time;
  }
  if (replay.endTick && nd::host::TickTime(*replay.endTick) < last) {
    Broken("an end before the last key was accepted", std::string(text));
  }
  if (replay.seed > nd::host::kMaxSeed) Broken("a seed out of range", std::string(text));
  std::string written = nd::host::FormatReplay(replay);
  nd::host::Replay again;
  try {
    again = nd::host::ParseReplay(written, "written.txt");
  } catch (const nd::host::ReplayError& e) {
    Broken("a written replay does not read back", e.what());
  }
  if (!(again == replay)) Broken("a written replay reads back differently", written);
  return 0;
}
