/*
 * Turns the page's arguments, read as pairs of a name and a value, into WebOptions. The first bad
 * one throws, so the caller gets a message and no half-filled options. The seed is settled only
 * after the last pair, because both --seed and a replay can set it.
 */
#include "host/web/web_options.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

#include "host/common/number_option.hpp"
#include "host/common/phosphors.hpp"
#include "host/replay/replay_file.hpp"

namespace nd::web {

namespace {

// The one number rule of the desktop program and the settings file.
uint32_t Number(std::string_view option, std::string_view text, uint32_t min, uint32_t max) {
  host::NumberOption n = host::ParseNumberOption(text, min, max);
  if (!n.error.empty()) throw std::runtime_error(std::string(option) + ": " + n.error);
  return static_cast<uint32_t>(n.value);
}

uint32_t Colour(std::string_view name) {
  if (std::optional<uint32_t> rgb = host::PhosphorColour(name)) return *rgb;
  throw std::runtime_error("color: '" + std::string(name) + "' " +
                           std::string(host::kPhosphorChoice));
}

}  // namespace

WebOptions ParseWebOptions(int argc, char** argv, const std::optional<std::string>& replayText) {
  WebOptions o;
  bool seedGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Checked before the name is compared, so an unknown name in last place is also told that it
    // needs a value.
    if (i + 1 >= argc) throw std::runtime_error(std::string(name) + " needs a value");
    const std::string_view value = argv[++i];
    if (name == "--seed") {
      o.config.seed = Number("seed", value, 0, host::kMaxSeed);
      seedGiven = true;
    } else if (name == "--color") {
      o.phosphor = Colour(value);
    } else if (name == "--replay") {
      if (!replayText)
        throw std::runtime_error("the replay " + std::string(value) + " was not given");
      // `value` only names the replay; its content is the text handed in.
      o.config.replay = host::ParseReplay(*replayText, value);
      o.config.replayPlayer = true;
    } else {
      throw std::runtime_error("unknown option '" + std::string(name) + "'");
    }
  }
  // A given seed wins over the replay's, in whichever order the two options came. Without one, the
  // game takes the replay's seed.
  if (seedGiven) o.config.replay.seed = o.config.seed;
  o.config.seed = o.config.replay.seed;
  return o;
}

}  // namespace nd::web
