#include "host/headless/headless.hpp"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/png_file.hpp"
#include "host/common/state_json.hpp"
#include "host/common/wav_file.hpp"
#include "host/headless/session.hpp"
#include "host/net/net_headless.hpp"
#include "host/net/net_options.hpp"
#include "host/replay/replay_format.hpp"
#include "pc/pc.hpp"

namespace nd::host {

namespace {

constexpr const char* kUsage =
    "usage: novaduel --headless [--seed N] [--replay FILE] [--ticks N]\n"
    "                [--screenshot OUT.png] [--state OUT.json] [--wav OUT.wav] [--record FILE]\n"
    "\n"
    "Runs the game from start-up with no window and no sound, as fast as possible.\n"
    "  --seed N          BIOS time of day at start-up, 0 to 1573039 (default: the replay's, or 0)\n"
    "  --replay FILE     key bytes to deliver, in the novaduel-replay 1 format\n"
    "  --ticks N         stop after N timer interrupts (needed unless the replay has 'end')\n"
    "  --screenshot OUT  the screen at the stop, 640 x 200 grey PNG\n"
    "  --state OUT       the game's state at the stop, JSON\n"
    "  --wav OUT         the whole run's speaker audio, mono 16-bit 48 kHz\n"
    "  --record FILE     every key byte delivered, as a replay that reproduces this run\n"
    "\n"
    "A networked peer instead, paced in real time, flying its own side with the replay's keys:\n";

class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::optional<uint32_t> seed;
  std::optional<std::string> replay;
  std::optional<uint64_t> ticks;
  std::optional<std::string> screenshot, state, wav, record;
  bool help = false;
  net::NetOptions net;
};

uint64_t ParseNumber(std::string_view option, std::string_view text, uint64_t max) {
  if (text.empty()) throw BadInput(std::string(option) + " needs a number");
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      throw BadInput(std::string(option) + ": '" + std::string(text) + "' is not a number");
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) {
      throw BadInput(std::string(option) + " " + std::string(text) + " is out of range (0 to " +
                     std::to_string(max) + ")");
    }
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> outputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") continue;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto take = [&]() -> std::string_view {
      if (value) return *value;
      if (i + 1 >= argc) throw BadInput(std::string(name) + " needs a value");
      return argv[++i];
    };
    auto once = [&](bool given) {
      if (given) throw BadInput(std::string(name) + " is given twice");
    };
    auto file = [&](std::optional<std::string>& slot) {
      once(slot.has_value());
      std::string_view path = take();
      if (path.empty()) throw BadInput(std::string(name) + " needs a file name");
      slot = std::string(path);
    };
    if (name == "--seed") {
      once(o.seed.has_value());
      o.seed = static_cast<uint32_t>(ParseNumber(name, take(), kMaxSeed));
    } else if (name == "--ticks") {
      once(o.ticks.has_value());
      o.ticks = ParseNumber(name, take(), kMaxTick);
    } else if (name == "--replay") {
      file(o.replay);
    } else if (name == "--screenshot") {
      file(o.screenshot);
    } else if (name == "--state") {
      file(o.state);
    } else if (name == "--wav") {
      file(o.wav);
    } else if (name == "--record") {
      file(o.record);
    } else if (net::TakeNetOption(o.net, argc, argv, i)) {
    } else {
      throw BadInput("unknown option '" + std::string(arg) + "' (try --help)");
    }
  }
  return o;
}

// An output file must be writable before anything runs, so that bad input writes nothing.
void CheckOutput(const char* option, const std::optional<std::string>& path) {
  if (!path) return;
  std::string dir = ".";
  if (size_t slash = path->rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : path->substr(0, slash);
  }
  if (path->back() == '/') throw BadInput(std::string(option) + " " + *path + ": not a file");
  if (access(dir.c_str(), W_OK) != 0) {
    throw BadInput(std::string(option) + " " + *path + ": cannot write into " + dir);
  }
}

void CheckDistinct(const Options& o) {
  const std::pair<const char*, const std::optional<std::string>*> files[] = {
      {"--replay", &o.replay},
      {"--screenshot", &o.screenshot},
      {"--state", &o.state},
      {"--wav", &o.wav},
      {"--record", &o.record}};
  for (size_t a = 0; a < std::size(files); ++a) {
    for (size_t b = a + 1; b < std::size(files); ++b) {
      if (*files[a].second && *files[b].second && **files[a].second == **files[b].second) {
        throw BadInput(std::string(files[a].first) + " and " + files[b].first +
                       " name the same file " + **files[a].second);
      }
    }
  }
}

}  // namespace

int RunHeadless(int argc, char** argv) {
  Options o;
  Replay replay;
  uint64_t ticks = 0;
  try {
    o = ParseOptions(argc, argv);
    if (o.help) {
      std::fputs(kUsage, stdout);
      std::fputs(net::kNetUsage, stdout);
      return 0;
    }
    if (o.replay) replay = LoadReplay(*o.replay);
    if (o.net.Networked()) {
      if (o.wav) throw BadInput("--wav is not written by a networked peer");
    } else if (o.ticks) {
      ticks = *o.ticks;
    } else if (replay.endTick) {
      ticks = *replay.endTick;
    } else {
      throw BadInput("--ticks N is needed unless the replay ends with 'end T'");
    }
    CheckDistinct(o);
    CheckOutput("--screenshot", o.screenshot);
    CheckOutput("--state", o.state);
    CheckOutput("--wav", o.wav);
    CheckOutput("--record", o.record);
  } catch (const std::runtime_error& e) {  // BadInput and ReplayError
    std::fprintf(stderr, "novaduel: %s\n", e.what());
    return 2;
  }

  if (o.net.Networked()) {
    net::HeadlessPeerJob job{o.seed ? o.seed : std::optional<uint32_t>(replay.seed),
                             std::move(replay.keys),
                             o.ticks ? o.ticks : replay.endTick,
                             o.screenshot,
                             o.state,
                             o.record};
    return net::RunHeadlessPeer(o.net, job);
  }

  SessionConfig config;
  config.seed = o.seed ? *o.seed : replay.seed;
  config.keys = std::move(replay.keys);
  config.collectAudio = o.wav.has_value();
  config.recordKeys = o.record.has_value();
  Session session(config);
  session.RunToTick(ticks);

  if (!pc::PC.DosOutput().empty()) std::printf("%s\n", pc::PC.DosOutput().c_str());
  std::fflush(stdout);

  int status = 0;
  auto failed = [&status](const char* what, const std::string& path) {
    std::fprintf(stderr, "novaduel: cannot write the %s to %s\n", what, path.c_str());
    status = 1;
  };
  if (o.screenshot && !WritePng(*o.screenshot, ScreenPicture(pc::PC.video))) {
    failed("screenshot", *o.screenshot);
  }
  if (o.state && !WriteStateJson(*o.state)) failed("state", *o.state);
  if (o.wav && !WriteWavFile(*o.wav, session.Audio())) failed("audio", *o.wav);
  if (o.record && !WriteReplay(*o.record, session.Recording(ticks))) {
    failed("recording", *o.record);
  }
  return status;
}

}  // namespace nd::host
