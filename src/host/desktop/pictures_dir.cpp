/*
 * Finds the folder for screenshots by trying sources in turn: the user-dirs.dirs file, the
 * environment, then a folder under HOME. DefaultScreenshotDir does the reading and PicturesDirIn
 * only parses text, so the parser touches neither files nor environment. An empty string means
 * "not found" throughout and sends the search on to the next source.
 */
#include "host/desktop/pictures_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nd::desktop {

namespace {

constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;  // a dozen lines, by the format

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// A line that fails a check is skipped and leaves an earlier result standing. With home "/home/u",
// the value "$HOME/Bilder" in double quotes gives "/home/u/Bilder".
std::string PicturesDirIn(std::string_view text, const std::string& home) {
  std::string found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kName = "XDG_PICTURES_DIR=";
    if (line.substr(0, kName.size()) != kName) continue;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    // The format: a double-quoted path, absolute or starting with $HOME, nothing else.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    std::string_view path = line.substr(1, line.size() - 2);
    if (path.find('"') != std::string_view::npos) continue;
    constexpr std::string_view kHome = "$HOME";
    // $HOME must end the path or be followed by a slash, so "$HOMER/x" is not expanded; it does
    // not start with a slash either and is ignored.
    if (path.substr(0, kHome.size()) == kHome &&
        (path.size() == kHome.size() || path[kHome.size()] == '/')) {
      if (home.empty()) continue;
      found = home + std::string(path.substr(kHome.size()));
    } else if (!path.empty() && path.front() == '/') {
      found = std::string(path);
    }
    // The last line that sets it counts, as when the shell reads the file.
  }
  return found;
}

std::string DefaultScreenshotDir() {
  const std::string home = Environment("HOME");
  std::string config = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset. With no HOME either, config stays empty and the
  // file is not looked for.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  std::string pictures;
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    if (in) {
      std::string text(static_cast<size_t>(kMaxUserDirsBytes), '\0');
      in.read(text.data(), kMaxUserDirsBytes);
      // Cut to the bytes really read; whatever lies beyond the limit is ignored.
      text.resize(static_cast<size_t>(in.gcount()));
      pictures = PicturesDirIn(text, home);
    }
  }
  if (pictures.empty()) {
    std::string given = Environment("XDG_PICTURES_DIR");
    if (!given.empty() && given.front() == '/') pictures = given;
  }
  if (pictures.empty() && !home.empty()) pictures = home + "/Pictures";
  // Without HOME, an absolute path from the file or the environment can still have given a folder.
  if (pictures.empty()) return "";
  while (pictures.size() > 1 && pictures.back() == '/') pictures.pop_back();
  return pictures + "/NovaDuel";
}

}  // namespace nd::desktop
