#pragma once
// The settings file: an INI file the player writes (or has --write-settings write), read at
// start-up. The program never writes it by itself.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/input/key_bindings.hpp"
#include "host/input/pad_bindings.hpp"

namespace nd::input {

// [window] scale: the largest 4:3 picture the desktop holds, whole multiple or not.
inline constexpr int kScaleFit = -1;

struct Settings {
  // [window]
  std::string color = "white";  // white, green or amber
  int scale = 0;                // N times 640 x 480; 0: the largest N that fits; kScaleFit
  bool aspect = true;
  bool fullscreen = false;
  std::string renderer = "auto";  // auto, gpu or cpu
  std::string look = "sharp";     // sharp, or crt: scanlines and a phosphor glow
  std::string screenshotDir;      // empty: the pictures folder's NovaDuel
  // [sound]
  int volume = 50;
  // [keys]: a layout, then controls given keys of their own, in the file's order.
  Layout layout = Layout::Classic;
  std::vector<std::pair<Control, std::vector<Usage>>> keys;
  // [pads]: swap: the first pad flies the right ship; then controls given pad inputs.
  bool swapPads = false;
  std::vector<std::pair<Control, std::vector<PadInput>>> pads;
  // [online]: the match server for --room and --watch, HOST or HOST:PORT; empty: none.
  std::string server;

  KeyBindings Keys() const;
  PadBindings Pads() const;
};

// "FILE:LINE: message", or "FILE: message" for the file as a whole.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kSettingsLimit = 64 * 1024;

// Throws SettingsError; `file` names the text in messages.
Settings ParseSettings(std::string_view text, const std::string& file);

// $XDG_CONFIG_HOME/novaduel/settings.ini, ~/.config/novaduel/settings.ini when it is unset.
std::string DefaultSettingsPath();

// Reads and parses the file; a file that is not there gives the defaults unless `mustExist`.
Settings LoadSettings(const std::string& path, bool mustExist);

// The settings as a file, a comment on every line; ParseSettings gives them back.
std::string SettingsText(const Settings& settings);

}  // namespace nd::input
