#include "host/desktop/options.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "host/desktop/net_arguments.hpp"

namespace nd::desktop {

namespace {

const std::map<std::string, uint32_t> kPhosphors = {
    {"white", 0xFFFFFF},
    {"green", 0x41FF00},
    {"amber", 0xFFB000},
};

}  // namespace

ParsedOptions ParseDesktopOptions(int argc, char** argv) {
  ParsedOptions parsed;
  DesktopOptions& o = parsed.options;
  CLI::App app{"NOVADUEL: a space duel for two players at one keyboard.", "novaduel"};
  app.set_version_flag("--version", std::string("novaduel ") + kVersion);
  app.footer(
      "Keys: left ship Q W E / A S D / Z X C, right ship on the keypad; F1 quits, F2 plays.\n"
      "F11 or Alt+Enter: fullscreen on and off.  F12: screenshot.\n"
      "novaduel --headless --help: the runner without a window, for replays and tests.");
  app.get_formatter()->column_width(26);
  std::string aspect = "on";
  std::string colour = "white";
  std::string drawing = "auto";
  uint32_t seed = 0;
  app.add_option("--scale", o.scale, "Window size: N times 640 x 480 (default: fit the desktop)")
      ->check(CLI::Range(1, 16).description(""))
      ->type_name("N");
  app.add_flag("--fullscreen", o.fullscreen, "Start in borderless fullscreen");
  app.add_option("--aspect", aspect,
                 "on: the 4:3 shape of the original monitor; off: square pixels")
      ->check(CLI::IsMember({"on", "off"}).description(""))
      ->type_name("on|off");
  app.add_option("--color", colour, "Phosphor colour: white, green or amber")
      ->check(CLI::IsMember({"white", "green", "amber"}).description(""))
      ->type_name("COLOUR");
  app.add_option("--renderer", drawing,
                 "gpu: scale on the graphics processor; cpu: without one (default: auto)")
      ->check(CLI::IsMember({"auto", "gpu", "cpu"}).description(""))
      ->type_name("WHICH");
  app.add_option("--volume", o.volume, "Sound volume, 0 to 100 (default 50)")
      ->check(CLI::Range(0, 100).description(""))
      ->type_name("0..100");
  CLI::Option* seedOption =
      app.add_option("--seed", seed, "BIOS clock count at start-up, 0 to 1573039 (default: now)")
          ->check(CLI::Range(uint32_t{0}, kDayCount - 1).description(""))
          ->type_name("N");
  app.add_option("--record", o.record, "Write every key delivered to FILE as a replay")
      ->type_name("FILE");
  app.add_option("--replay", o.replay, "Play the keys of the replay FILE, then hand over")
      ->type_name("FILE");
  app.add_option("--screenshot-dir", o.screenshotDir, "Where F12 saves (default: here)")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
      ->type_name("DIR");
  app.add_flag("--stats", o.stats, "At exit, print frame, key and sound latency figures");
  NetArguments net;
  AddNetOptions(app, net);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    parsed.exitStatus = app.exit(e);
    return parsed;
  } catch (const CLI::CallForVersion& e) {
    parsed.exitStatus = app.exit(e);
    return parsed;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "novaduel: %s\nTry novaduel --help\n", e.what());
    parsed.exitStatus = 2;
    return parsed;
  }
  if (!seedOption->empty()) o.seed = seed;
  try {
    o.net = TakeNetArguments(app, net);
    o.net.stats = o.stats;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "novaduel: %s\nTry novaduel --help\n", e.what());
    parsed.exitStatus = 2;
    return parsed;
  }
  if (!o.record.empty() && !o.replay.empty() && o.record == o.replay) {
    std::fprintf(stderr, "novaduel: --record and --replay name the same file: %s\n",
                 o.record.c_str());
    parsed.exitStatus = 2;
    return parsed;
  }
  o.aspect = aspect == "on";
  o.phosphor = kPhosphors.at(colour);
  o.drawing = drawing == "gpu" ? Drawing::Gpu : drawing == "cpu" ? Drawing::Cpu : Drawing::Auto;
  parsed.run = true;
  return parsed;
}

}  // namespace nd::desktop
