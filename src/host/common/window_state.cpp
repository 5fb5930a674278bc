/*
 * Keeps the window's place and the sound volume between runs as a small text file of "key = value"
 * lines. Loading checks the file's kind and size before reading it whole, and parsing accepts all
 * of the text or none of it. Saving formats the state and hands it to the output writer to replace
 * the file. A key added to FormatWindowState must also be added to ParseWindowState, which rejects
 * the whole text over one key it does not know.
 */
#include "host/common/window_state.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/common/output_file.hpp"

namespace nd::host {

namespace {

constexpr std::uintmax_t kMaxBytes = 4096;  // a handful of lines; anything larger is not ours
constexpr int kMaxCoordinate = 1 << 16;

bool ParseInt(const std::string& text, int low, int high, int& out) {
  // Seven characters hold the longest value in range, "-65536", and are too few to overflow an
  // int.
  if (text.empty() || text.size() > 7) return false;
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    return false;
  }
  // stoi stops at the first character that is not a digit: "12px" gives 12 with 2 of 4 characters
  // used, and is refused. On failure out keeps its old value.
  if (used != text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

std::string WindowStatePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is passed over in favour of HOME, so the file's place does not
  // depend on the working directory.
  if (state && *state == '/') return std::string(state) + "/novaduel/window.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/novaduel/window.ini";
  return "";
}

std::optional<WindowState> ParseWindowState(const std::string& text) {
  WindowState s;
  bool haveSize[2] = {false, false};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line == "[window]" || line == "[sound]")
      continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    int fullscreen = 0, volume = 0;
    // The chain picks the parser and range by key. Width and height also record that they were
    // read, and a later bad value still ends the parse.
    bool ok = key == "x"            ? ParseInt(value, -kMaxCoordinate, kMaxCoordinate, s.x)
              : key == "y"          ? ParseInt(value, -kMaxCoordinate, kMaxCoordinate, s.y)
              : key == "width"      ? (haveSize[0] = ParseInt(value, 1, kMaxCoordinate, s.width))
              : key == "height"     ? (haveSize[1] = ParseInt(value, 1, kMaxCoordinate, s.height))
              : key == "fullscreen" ? ParseInt(value, 0, 1, fullscreen)
              : key == "volume"     ? ParseInt(value, 0, 100, volume)
                                    : false;
    if (!ok) return std::nullopt;
    // These two go through locals because their fields are not plain ints; volume stays empty
    // unless its key appears.
    if (key == "fullscreen") s.fullscreen = fullscreen == 1;
    if (key == "volume") s.volume = volume;
  }
  // A position left out stays at 0, but a window cannot be opened the same way without both sizes.
  if (!haveSize[0] || !haveSize[1]) return std::nullopt;
  return s;
}

std::string FormatWindowState(const WindowState& s) {
  std::ostringstream out;
  out << "# Where the NOVADUEL window was and how loud it was when the program last ended;\n"
      << "# rewritten at each exit.\n"
      << "[window]\n"
      << "x = " << s.x << "\n"
      << "y = " << s.y << "\n"
      << "width = " << s.width << "\n"
      << "height = " << s.height << "\n"
      << "fullscreen = " << (s.fullscreen ? 1 : 0) << "\n";
  if (s.volume)
    out << "[sound]\n"
        << "volume = " << *s.volume << "\n";
  return out.str();
}

std::optional<WindowState> LoadWindowState(const std::string& path) {
  std::error_code ec;
  // An empty path or a missing file returns before the warning below.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  std::optional<WindowState> state;
  // The size is checked before the buffer is allocated, so a huge file is never read into memory.
  if (!ec && size <= kMaxBytes) {
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    if (in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
      state = ParseWindowState(text);
    }
  }
  if (!state) std::fprintf(stderr, "novaduel: %s: not a window state; ignored\n", path.c_str());
  return state;
}

bool SaveWindowState(const std::string& path, const WindowState& state) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error code is not looked at: the result of the write below decides success.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string error = WriteWholeFile(path, FormatWindowState(state), OutputFile::Replace::Yes,
                                     OutputFile::Links::Follow);
  if (!error.empty()) {
    std::fprintf(stderr, "novaduel: cannot keep the window's place: %s\n", error.c_str());
  }
  return error.empty();
}

}  // namespace nd::host
