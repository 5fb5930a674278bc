#pragma once
// The desktop program's command line.
#include <cstdint>
#include <optional>
#include <string>

#include "host/desktop/window.hpp"
#include "host/input/key_bindings.hpp"
#include "host/input/pad_bindings.hpp"
#include "host/net/net_options.hpp"
#include "novaduel_version.hpp"

namespace nd::desktop {

inline constexpr const char* kVersion = ND_VERSION;
inline constexpr uint32_t kDayCount = 1'573'040;  // BIOS clock counts in one day

struct DesktopOptions {
  int scale = 0;  // 0: the largest whole multiple that fits; input::kScaleFit: any 4:3 size
  bool fullscreen = false;
  bool aspect = true;
  uint32_t phosphor = 0xFFFFFF;
  Drawing drawing = Drawing::Auto;
  bool crt = false;  // the CRT look
  int volume = 50;
  bool volumeGiven = false;  // on the command line: the volume kept from last time yields
  std::optional<uint32_t> seed;
  std::string record;
  std::string replay;
  std::string screenshotDir;  // empty only when there is no home folder either
  bool stats = false;
  input::KeyBindings keys;
  input::PadBindings pads;
  bool swapPads = false;  // the first pad flies the right ship
  bool keyTest = false;
  bool setup = false;                             // --setup: the window that binds keys and buttons
  input::Layout layout = input::Layout::Classic;  // the layout the keys start from
  std::string settingsPath;                       // the settings file read, and --setup's to write
  net::NetOptions net;                            // --host, --join and their options
  bool online = false;     // --online: a window chooses the room, then net is set from it
  std::string serverFrom;  // what named net.server: "--server" or the settings file
};

struct ParsedOptions {
  DesktopOptions options;
  bool run = false;  // false: the program ends at once with `exitStatus` (help, version, error)
  int exitStatus = 0;
};

// Prints help, the version or the error itself.
ParsedOptions ParseDesktopOptions(int argc, char** argv);

}  // namespace nd::desktop
