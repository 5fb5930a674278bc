/*
 * Turns the command line and the settings file into the options the desktop program runs with. The
 * command line is parsed first, because it may name another settings file; then the file is
 * loaded, the options given are laid over it, and the result is copied into DesktopOptions. Along
 * the way --write-settings saves the merged settings and ends, and a game through a server takes
 * the server from the file if none was given. Problems are printed here, and the caller learns
 * from ParsedOptions whether to run and which status to exit with.
 */
#include "host/desktop/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/common/number_option.hpp"
#include "host/common/output_check.hpp"
#include "host/common/output_file.hpp"
#include "host/common/phosphors.hpp"
#include "host/desktop/net_arguments.hpp"
#include "host/desktop/pictures_dir.hpp"
#include "host/input/settings.hpp"

namespace nd::desktop {

namespace {

// Read from the phosphor table, so a colour added there is accepted by --color as well.
std::vector<std::string> PhosphorNames() {
  std::vector<std::string> names;
  for (const host::Phosphor& p : host::kPhosphors) names.emplace_back(p.name);
  return names;
}

// The controls whose keys the settings change from their layout's, as the settings name them.
std::string KeysInEffect(const input::Settings& settings) {
  // Compares the keys in effect with the plain layout, control by control, and lists only those
  // that differ. The classic layout without changes gives an empty string, so the help then says
  // nothing about settings.
  const input::KeyBindings layout(settings.layout), keys = settings.Keys();
  std::string out;
  for (input::Control c = 0; c < input::kControls; ++c) {
    if (keys.KeysOf(c) == layout.KeysOf(c)) continue;
    std::string list;
    for (input::Usage u : keys.KeysOf(c)) list += (list.empty() ? "" : ", ") + input::UsageName(u);
    // A control whose keys were all taken away is shown as "none".
    out += "  " + input::ControlName(c) + " = " + (list.empty() ? "none" : list) + "\n";
  }
  if (settings.layout != input::Layout::Classic || !out.empty()) {
    out = std::string("Your settings: layout ") + input::LayoutName(settings.layout) +
          (out.empty() ? "\n" : ", and\n") + out;
  }
  return out;
}

// The settings --help describes: the file --config names, or the usual one, as far as it reads.
input::Settings SettingsForHelp(int argc, char** argv, const std::string& defaultPath) {
  // Looks for --config by hand, because the help's footer is put together before the real parsing.
  // The loop runs on to the end, so the last --config wins; substr(9) skips the 9 characters of
  // "--config=".
  std::string path = defaultPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) path = argv[i + 1];
    if (a.rfind("--config=", 0) == 0) path = a.substr(9);
  }
  try {
    // The false lets the file be absent, unlike the load for a run with --config.
    return input::LoadSettings(path, false);
  } catch (const input::SettingsError&) {
    return {};  // the run itself says what is wrong with it
  }
}

std::string KeysHelp() {
  return "Keys (classic layout; --keys laptop adds U I O / J K L / M , . for the right ship):\n"
         "  left ship   Q phasers, W cloak, E torpedo; A, D rotate, S impulse;\n"
         "              Z shield into energy, X hyperspace, C energy into shield\n"
         "  right ship  keypad 7 8 9 / 4 5 6 / 1 2 3 the same way round (grey arrows too)\n"
         "  menu        F1 quit (in a game: back to the menu), F2 play, F3 left robot,\n"
         "              F4 right robot, F5 planet, F6 gravity, F7 pause, F8 sound\n"
         "  window      F9 quieter, F10 louder, F11 or Alt+Enter fullscreen, F12 screenshot\n"
         "Game pads: the first flies the left ship, the second the right; Start plays, Back "
         "quits.\n";
}

// A whole-number option, by the rule the headless runner uses too: "--scale: 'abc' is not a
// number" and status 2 when it is not one.
bool NumberOption(const std::string& name, const std::string& text, uint64_t lowest,
                  uint64_t highest, long& out) {
  // Prints the error itself, so a caller has only to return; `out` is written on success alone.
  host::NumberOption n = host::ParseNumberOption(text, lowest, highest);
  if (!n.error.empty()) {
    std::fprintf(stderr, "novaduel: %s: %s\nTry novaduel --help\n", name.c_str(), n.error.c_str());
    return false;
  }
  out = static_cast<long>(n.value);
  return true;
}

// An empty file name is a mistake, never "none".
CLI::Validator NamesAFile() {
  // CLI11 reads an empty answer from a validator as accepted and any other as the error message.
  // The empty description adds nothing to the help.
  return CLI::Validator(
      [](const std::string& s) { return s.empty() ? std::string("needs a file name") : ""; }, "");
}

// True also for an empty path, which means that the option was not given, and for a path that
// cannot be examined: the error_code form does not throw, and opening the file later brings out
// the trouble.
bool NotADirectory(const std::string& option, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return true;
  std::fprintf(stderr, "novaduel: %s %s: is a directory\n", option.c_str(), path.c_str());
  return false;
}

// --write-settings: the settings in effect, to the settings file's path.
int WriteSettings(const std::string& path, const input::Settings& settings, bool force) {
  std::error_code ec;
  if (!NotADirectory("--write-settings", path)) return 2;
  // Never a device or a pipe: replacing /dev/null with a settings file would break the system.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "novaduel: --write-settings %s: not a regular file\n", path.c_str());
    return 2;
  }
  // Only a regular file gets this far, so --force cannot be used to replace a device or a pipe.
  if (std::filesystem::exists(path, ec) && !force) {
    std::fprintf(stderr, "novaduel: %s exists already; add --force to replace it\n", path.c_str());
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // create_directories also answers false when the folder is there already, and leaves ec clear;
  // so only false together with an error counts as a failure.
  if (!folder.empty() && !std::filesystem::create_directories(folder, ec) && ec) {
    std::fprintf(stderr, "novaduel: --write-settings %s: cannot make the folder %s: %s\n",
                 path.c_str(), folder.c_str(), ec.message().c_str());
    return 1;
  }
  // A settings file kept elsewhere behind a link of the user's (a dotfile manager) stays so.
  if (std::string error =
          host::WriteWholeFile(path, input::SettingsText(settings), host::OutputFile::Replace::Yes,
                               host::OutputFile::Links::Follow);
      !error.empty()) {
    std::fprintf(stderr, "novaduel: --write-settings %s\n", error.c_str());
    return 1;
  }
  std::printf("Settings written to %s\n", path.c_str());
  return 0;
}

}  // namespace

// `run` becomes true only at the very end; the earlier returns tell the caller to stop with
// exitStatus. Needs argc of at least 1, since the search for --help starts at argv + 1.
ParsedOptions ParseDesktopOptions(int argc, char** argv) {
  ParsedOptions parsed;
  DesktopOptions& o = parsed.options;
  const std::string defaultPath = input::DefaultSettingsPath();
  CLI::App app{"NOVADUEL: a space duel for two players at one keyboard.", "novaduel"};
  app.set_version_flag("--version", std::string("novaduel ") + kVersion);
  const bool wantsHelp = std::any_of(argv + 1, argv + argc, [](const char* a) {
    return std::string(a) == "--help" || std::string(a) == "-h";
  });
  // The settings file is read for the footer only when help is wanted, so an ordinary start does
  // not load it twice.
  app.footer(KeysHelp() +
             (wantsHelp ? KeysInEffect(SettingsForHelp(argc, argv, defaultPath)) : "") +
             "Settings file: " + defaultPath +
             "\n  (from $XDG_CONFIG_HOME, or ~/.config when it is unset); options override it.\n"
             "novaduel --headless --help: the runner without a window, for replays and tests.");
  app.get_formatter()->column_width(26);
  // The numbers are taken as text too, so that NumberOption can word their errors instead of
  // CLI11.
  std::string scale, aspect, colour, drawing, look, volume, seed, layout, configPath, screenshotDir;
  bool writeSettings = false, force = false;
  // The Option pointers are kept for scale, volume, seed and fullscreen to tell "given" from "not
  // given". An empty value such as --volume "" counts as given and is then refused as a number;
  // testing the string alone would pass over it.
  CLI::Option* scaleOption =
      app.add_option("--scale", scale,
                     "Window size: N times 640 x 480, 1 to 16, or fit: the largest 4:3 the "
                     "desktop holds (default: the largest N)")
          ->type_name("N|fit");
  CLI::Option* fullscreen =
      app.add_flag("--fullscreen", o.fullscreen, "Start in borderless fullscreen");
  app.add_option("--aspect", aspect,
                 "on: the 4:3 shape of the original monitor; off: square pixels")
      ->check(CLI::IsMember({"on", "off"}).description(""))
      ->type_name("on|off");
  app.add_option("--color", colour, "Phosphor colour: white, green or amber")
      ->check(CLI::IsMember(PhosphorNames()).description(""))
      ->type_name("COLOUR");
  app.add_option("--renderer", drawing,
                 "gpu: scale on the graphics processor; cpu: without one (default: auto)")
      ->check(CLI::IsMember({"auto", "gpu", "cpu"}).description(""))
      ->type_name("WHICH");
  app.add_option("--look", look,
                 "sharp: crisp pixels; crt: scanlines and a phosphor's glow (default: sharp)")
      ->check(CLI::IsMember({"sharp", "crt"}).description(""))
      ->type_name("sharp|crt");
  CLI::Option* volumeOption =
      app.add_option("--volume", volume, "Sound volume, 0 to 100 (default 50)")
          ->type_name("0..100");
  CLI::Option* seedOption =
      app.add_option("--seed", seed,
                     "Random seed, 0 to 1573039: the same seed and keys give the same game")
          ->type_name("N");
  app.add_option("--keys", layout,
                 "Key layout: classic, or laptop (right ship on U I O / J K L "
                 "/ M , .)")
      ->check(CLI::IsMember({"classic", "laptop"}).description(""))
      ->type_name("LAYOUT");
  app.add_option("--config", configPath, "Read the settings from FILE instead of the usual one")
      ->check(NamesAFile())
      ->type_name("FILE");
  CLI::Option* writing =
      app.add_flag("--write-settings", writeSettings,
                   "Write the settings in effect to the settings file, then end");
  // CLI11 refuses --force without --write-settings, so no check is needed further down.
  app.add_flag("--force", force, "With --write-settings: replace a file that is there")
      ->needs(writing);
  app.add_flag("--key-test", o.keyTest,
               "Key tester: each control lights while its key or button is held");
  app.add_flag("--setup", o.setup,
               "Give every control its keys and pad buttons in a window, and save them");
  app.add_option("--record", o.record, "Write every key delivered to FILE as a replay")
      ->check(NamesAFile())
      ->type_name("FILE");
  app.add_option("--replay", o.replay, "Watch the replay FILE in the player (T takes over)")
      ->check(NamesAFile())
      ->type_name("FILE");
  app.add_option("--screenshot-dir", screenshotDir,
                 "Where F12 saves (default: NovaDuel in the pictures folder)")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
      ->type_name("DIR");
  app.add_flag("--stats", o.stats, "At exit, print frame, key and sound latency figures");
  // CLI11 writes into this object during parse, and TakeNetArguments reads it afterwards.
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
  // From here on a bare `return parsed` means a refused command line; the status changes only for
  // --write-settings and at the successful end.
  parsed.exitStatus = 2;
  try {
    o.net = TakeNetArguments(app, net);
    o.net.stats = o.stats;
    o.online = net.online;
    // Each of these opens a different kind of window first, so they cannot be combined with
    // --online.
    if (o.online && (o.keyTest || o.setup || !o.replay.empty())) {
      throw std::runtime_error("--online and --key-test, --setup or --replay together: choose one");
    }
    // Remembers where the name came from, because the online window tells the player; a server
    // from the settings file gets that file's path instead, further down.
    if (!o.net.server.empty()) o.serverFrom = "--server";
    if (std::string problem = net::AddressProblem(o.net); !problem.empty()) {
      throw std::runtime_error(problem);
    }
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "novaduel: %s\nTry novaduel --help\n", e.what());
    return parsed;
  }
  if (!NotADirectory("--config", configPath) || !NotADirectory("--replay", o.replay)) {
    return parsed;
  }
  // Both files go into one list, so that CheckFiles can judge them together before either is
  // opened for the run.
  std::vector<host::NamedFile> files;
  if (!o.replay.empty()) files.push_back({"--replay", o.replay, false});
  if (!o.record.empty()) files.push_back({"--record", o.record, true, !o.net.Networked()});
  if (std::string problem = host::CheckFiles(files); !problem.empty()) {
    std::fprintf(stderr, "novaduel: %s\n", problem.c_str());
    return parsed;
  }
  const std::string settingsPath = configPath.empty() ? defaultPath : configPath;
  input::Settings settings;
  try {
    // --write-settings may name a --config file that is not there yet: it makes it.
    settings = input::LoadSettings(settingsPath, !configPath.empty() && !writeSettings);
  } catch (const input::SettingsError& e) {
    std::fprintf(stderr, "novaduel: %s\n", e.what());
    return parsed;
  }
  // The command line overrides the file.
  long n = 0;
  // From here to --screenshot-dir, an option changes the loaded settings only when it was given;
  // otherwise the file's value, or its default, stays.
  if (!scaleOption->empty()) {
    if (scale == "fit") {
      settings.scale = input::kScaleFit;
    } else {
      if (!NumberOption("--scale", scale, 1, 16, n)) return parsed;
      settings.scale = static_cast<int>(n);
    }
  }
  if (!volumeOption->empty()) {
    if (!NumberOption("--volume", volume, 0, 100, n)) return parsed;
    settings.volume = static_cast<int>(n);
    // Lets later code tell a volume asked for on the command line from one out of the file.
    o.volumeGiven = true;
  }
  if (!seedOption->empty()) {
    if (!NumberOption("--seed", seed, 0, kDayCount - 1, n)) return parsed;
    // Goes into the options and not the settings, so --write-settings does not save a seed.
    o.seed = static_cast<uint32_t>(n);
  }
  // Until now o.fullscreen holds just the flag. It is copied only when given, so that a plain
  // start does not switch off fullscreen set in the file; the merged value comes back into
  // o.fullscreen below.
  if (!fullscreen->empty()) settings.fullscreen = o.fullscreen;
  // An empty string can only mean "not given" here and in the next lines, because IsMember lets no
  // empty value through.
  if (!aspect.empty()) settings.aspect = aspect == "on";
  if (!colour.empty()) settings.color = colour;
  if (!drawing.empty()) settings.renderer = drawing;
  if (!look.empty()) settings.look = look;
  // Dereferenced without a test: this relies on IsMember having passed nothing but "classic" or
  // "laptop", which FindLayout must both know.
  if (!layout.empty()) settings.layout = *input::FindLayout(layout);
  if (!screenshotDir.empty()) {
    // Made absolute so that a folder saved by --write-settings means the same place when the
    // program is started from another directory.
    settings.screenshotDir = std::filesystem::absolute(screenshotDir).lexically_normal().string();
  }
  // Placed after the overrides, so the saved file includes this command line's choices, and before
  // the server is looked at, so a bad server entry does not stop the writing. `run` stays false
  // even when the status is 0.
  if (writeSettings) {
    parsed.exitStatus = WriteSettings(settingsPath, settings, force);
    return parsed;
  }
  o.net.settingsPath = settingsPath;
  const bool throughServer = o.net.ThroughServer() || o.online;
  // The file's server counts only for a game through a server, and only when --server gave none. A
  // faulty entry there therefore does not hinder a game at one keyboard.
  if (throughServer && o.net.server.empty() && !settings.server.empty()) {
    try {
      net::ParseServerAddress(o.net, settings.server);
      o.serverFrom = settingsPath;
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "novaduel: %s: [online] %s\n", settingsPath.c_str(), e.what());
      return parsed;
    }
  }
  if (o.net.ThroughServer() && o.net.server.empty()) {  // --online asks for one instead
    std::fprintf(stderr, "novaduel: %s\n", net::NoServerMessage(settingsPath).c_str());
    return parsed;
  }
  o.scale = settings.scale;
  o.fullscreen = settings.fullscreen;
  o.volume = settings.volume;
  o.aspect = settings.aspect;
  // A colour name from the file that the table does not know falls back to 0xFFFFFF; --color
  // itself was checked against the table.
  o.phosphor = host::PhosphorColour(settings.color).value_or(0xFFFFFF);
  // Any value other than "gpu" or "cpu" becomes Auto, also one from the settings file.
  o.drawing = settings.renderer == "gpu"   ? Drawing::Gpu
              : settings.renderer == "cpu" ? Drawing::Cpu
                                           : Drawing::Auto;
  o.crt = settings.look == "crt";
  // Taken after --keys has changed the layout, so the file's own key changes are laid over the
  // layout finally chosen.
  o.keys = settings.Keys();
  o.layout = settings.layout;
  o.settingsPath = settingsPath;
  o.pads = settings.Pads();
  o.swapPads = settings.swapPads;
  // The default folder is worked out only when neither the file nor --screenshot-dir names one.
  o.screenshotDir =
      settings.screenshotDir.empty() ? DefaultScreenshotDir() : settings.screenshotDir;
  // Replaces the 2 set after parsing; reaching this point is what counts as a good command line.
  parsed.exitStatus = 0;
  parsed.run = true;
  return parsed;
}

}  // namespace nd::desktop
