#pragma once
// Where the window was, whether it was fullscreen and how loud F9 and F10 had made it when the
// program last ended, kept in the user's state folder (not the settings file, which only the
// user writes) so the next start opens the window the same way.
#include <optional>
#include <string>

namespace nd::host {

struct WindowState {
  int x = 0, y = 0, width = 0, height = 0;
  bool fullscreen = false;
  std::optional<int> volume;  // 0..100; a file from before it was kept has none
};

// $XDG_STATE_HOME/novaduel/window.ini, or ~/.local/state/novaduel/window.ini; empty when
// neither variable says where home is.
std::string WindowStatePath();

// Nothing when the file is missing; a file that is damaged or was never ours is passed over
// with one line on stderr, since it only saves the player a resize.
std::optional<WindowState> LoadWindowState(const std::string& path);
std::string FormatWindowState(const WindowState& state);
std::optional<WindowState> ParseWindowState(const std::string& text);
// Creates the folder if need be; false with one line on stderr when it cannot be written.
bool SaveWindowState(const std::string& path, const WindowState& state);

}  // namespace nd::host
