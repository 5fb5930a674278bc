/*
 * Reads the settings file into a Settings value, refusing it with file, line and reason at the
 * first mistake, and writes such a value back as commented text. LoadSettings checks and reads the
 * file, and ParseSettings runs inih over the text with two callbacks: ReadLine feeds it lines, and
 * Handle passes each setting to the function of its section. Both callbacks share one Parse. The
 * file's keys and pad inputs are kept as plain lists, which Settings::Keys and Settings::Pads lay
 * over the layout or the defaults when asked.
 */
#include "host/input/settings.hpp"

#include <ini.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "host/common/number_option.hpp"
#include "host/common/phosphors.hpp"

namespace nd::input {

namespace {

// inih reads lines of at most this many characters; longer ones are refused, not cut.
constexpr size_t kLineLimit = 200 - 2;

// Keys the program keeps for itself: volume, fullscreen, screenshots.
bool Reserved(Usage usage) {
  return usage >= 66 && usage <= 69;  // F9 to F12
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// "E, Space" -> {"E", "Space"}; "none" or nothing -> {}.
std::vector<std::string> Items(std::string_view value) {
  std::vector<std::string> items;
  if (Trim(value) == "none" || Trim(value).empty()) return items;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    // An empty item is kept: "E," gives "E" and "", and the empty one matches no key or input, so
    // Bind refuses a stray comma. Without a further comma the length is huge, and substr stops at
    // the end of the value.
    items.push_back(Trim(value.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

std::optional<bool> Switch(std::string_view v) {
  if (v == "on" || v == "yes" || v == "true") return true;
  if (v == "off" || v == "no" || v == "false") return false;
  return std::nullopt;
}

// A folder named in full, or from the home folder as a shell would: "~/Pictures".
std::optional<std::string> AbsoluteFolder(const std::string& value) {
  if (!value.empty() && value[0] == '/') return value;
  // With HOME set to /h, "~/Pictures" becomes /h/Pictures. "~other/x", or a HOME that is not a
  // full path, gives nothing.
  if (value == "~" || value.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + value.substr(1);
  }
  return std::nullopt;
}

// One item already handed out, kept with its line so that a later clash can name both places.
struct Given {
  Control control;
  int item;  // a usage or a pad input
  int line;
};

// State shared by the two callbacks that inih drives: ReadLine advances at and line, Handle fills
// settings. It holds a reference to the file name and a view of the text, so both must outlive it.
struct Parse {
  Parse(const std::string& f, std::string_view t) : file(f), text(t) {}
  const std::string& file;
  std::string_view text;
  size_t at = 0;
  int line = 0;
  std::string error;
  int errorLine = 0;
  Settings settings;
  std::map<std::string, int> seen;  // "section.name" -> line
  std::vector<Given> keys;
  std::vector<Given> pads;

  void Fail(const std::string& message) {
    // The first failure stands. It carries the number of the line last read, which is the one
    // being handled.
    if (!error.empty()) return;
    error = file + ":" + std::to_string(line) + ": " + Printable(message);
    errorLine = line;
  }

  // What the file said, as a terminal shows it harmlessly: no escape sequences reach it.
  static std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
      // A plain char may be negative and would then index kHex out of range. The escape character
      // 0x1B comes out as \x1b.
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u < 0x7F) {
        out += c;
      } else {
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
    }
    return out;
  }
};

// Must name the same sections as the chain in Handle; a section missing here is refused before its
// settings are looked at.
bool KnownSection(const std::string& name) {
  return name == "window" || name == "sound" || name == "keys" || name == "pads" ||
         name == "online";
}

// inih would pass over an unknown section with nothing in it, take ':' for '=' and an indented
// line for more of the value above; here every line stands by itself, indented or not.
bool LineStandsAlone(Parse& p, std::string_view& line) {
  // For a line of blanks the search gives npos, which min turns into the line's size. Dropping the
  // indent keeps inih from joining the line to the value above.
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  if (line.starts_with('[')) {
    size_t close = line.find(']');
    std::string name = close == std::string_view::npos ? "" : Trim(line.substr(1, close - 1));
    if (close != std::string_view::npos && !KnownSection(name)) {
      p.Fail("unknown section [" + name + "] (window, sound, keys, pads, online)");
      return false;
    }
  } else if (!line.starts_with(';') && !line.starts_with('#')) {
    // Only the first separator counts: "server = host:7465" passes, "volume: 70" does not.
    size_t separator = line.find_first_of("=:");
    if (separator != std::string_view::npos && line[separator] == ':') {
      p.Fail("not 'name = value': a setting and its value are separated by '=', not ':'");
      return false;
    }
  }
  return true;
}

// Takes the place of fgets for inih: one line with its newline per call, null at the end of the
// text. It gives null after a failure too, which ends the parse with the message left in p.error.
char* ReadLine(char* out, int room, void* stream) {
  Parse& p = *static_cast<Parse*>(stream);
  if (!p.error.empty() || p.at >= p.text.size()) return nullptr;
  size_t end = p.text.find('\n', p.at);
  end = end == std::string_view::npos ? p.text.size() : end + 1;
  ++p.line;
  std::string_view line = p.text.substr(p.at, end - p.at);
  p.at = end;
  // The newline counts towards the length, and one byte of the room is kept for the closing zero.
  // Without this check the memcpy below could run past the buffer.
  if (line.size() > std::min(kLineLimit, static_cast<size_t>(room - 1))) {
    p.Fail("line longer than " + std::to_string(kLineLimit) + " characters");
    return nullptr;
  }
  // inih works on C strings and would take the zero for the end of the line, dropping the rest
  // unnoticed.
  if (line.find('\0') != std::string_view::npos) {
    p.Fail("a NUL byte: this is not a text file");
    return nullptr;
  }
  if (!LineStandsAlone(p, line)) return nullptr;
  std::memcpy(out, line.data(), line.size());
  out[line.size()] = '\0';
  return out;
}

// What a [keys] or [pads] line gives a control: keys or pad inputs.
template <typename Item>
struct ItemKind {
  const char* section;
  const char* examples;  // of the section's settings, for an unknown one
  const char* what;      // what an item must be
  std::optional<Item> (*find)(std::string_view);
  std::string (*nameOf)(Item);
  bool (*share)(Control, Control);  // whether two controls cannot have the same item
  bool (*reserved)(Item);
};

// A control given keys or pad inputs: each item known, named once, and not already given to
// another control in the file (one that shares the pad, for pads).
template <typename Item>
bool Bind(Parse& p, const std::string& name, std::string_view value, const ItemKind<Item>& kind,
          std::vector<Given>& given, std::vector<std::pair<Control, std::vector<Item>>>& out) {
  std::optional<Control> control = FindControl(name);
  if (!control) {
    p.Fail("unknown setting '" + name + "' in [" + kind.section + "] (" + kind.examples + ")");
    return false;
  }
  std::vector<Item> items;
  for (const std::string& text : Items(value)) {
    std::optional<Item> found = kind.find(text);
    if (!found) {
      p.Fail(name + ": '" + text + "' is not " + kind.what);
      return false;
    }
    if (std::find(items.begin(), items.end(), *found) != items.end()) {
      p.Fail(name + ": " + kind.nameOf(*found) + " is named twice");
      return false;
    }
    if (kind.reserved(*found)) {
      p.Fail(name + ": " + kind.nameOf(*found) + " is kept by the program (F9 to F12)");
      return false;
    }
    for (const Given& g : given) {
      if (g.item == *found && g.control != *control && kind.share(g.control, *control)) {
        p.Fail(kind.nameOf(*found) + " is given to " + name + " here and to " +
               ControlName(g.control) + " on line " + std::to_string(g.line));
        return false;
      }
    }
    items.push_back(*found);
  }
  // Recorded only once every item has passed, so a refused line adds nothing. An empty list is
  // stored too, since "none" has to take away what the layout or the defaults give the control.
  for (Item item : items) given.push_back({*control, item, p.line});
  out.emplace_back(*control, std::move(items));
  return true;
}

const ItemKind<Usage> kKeyItems = {
    "keys",
    "layout, or a control such as right.impulse or menu.pause",
    "a key name (SDL's: K, Space, Keypad 5, Left Ctrl, Comma, ...)",
    FindUsage,
    UsageName,
    [](Control, Control) { return true; },
    Reserved,
};

const ItemKind<PadInput> kPadItems = {
    "pads",
    "swap, or a control such as left.torpedo or menu.play",
    "a pad button or axis (a, b, x, y, start, dpup, +leftx, -lefty, righttrigger, ...)",
    FindPadInput,
    PadInputName,
    ReadOnOnePad,
    [](PadInput) { return false; },
};

bool Window(Parse& p, const std::string& name, const std::string& value) {
  Settings& s = p.settings;
  if (name == "color") {
    if (!host::PhosphorColour(value)) {
      p.Fail("color: '" + value + "' " + std::string(host::kPhosphorChoice));
      return false;
    }
    s.color = value;
  } else if (name == "scale") {
    if (value == "fit") {
      // kScaleFit shares the int with the factors 1 to 16. In the next condition n is declared in
      // place, so that the branch after it can still quote its error.
      s.scale = kScaleFit;
    } else if (host::NumberOption n = host::ParseNumberOption(value, 1, 16); n.error.empty()) {
      s.scale = static_cast<int>(n.value);
    } else {
      p.Fail("scale: " + n.error + " (or fit)");
      return false;
    }
  } else if (name == "aspect" || name == "fullscreen") {
    std::optional<bool> on = Switch(value);
    if (!on) {
      p.Fail(name + ": '" + value + "' is not on or off");
      return false;
    }
    (name == "aspect" ? s.aspect : s.fullscreen) = *on;
  } else if (name == "renderer") {
    if (value != "auto" && value != "gpu" && value != "cpu") {
      p.Fail("renderer: '" + value + "' is not auto, gpu or cpu");
      return false;
    }
    s.renderer = value;
  } else if (name == "look") {
    if (value != "sharp" && value != "crt") {
      p.Fail("look: '" + value + "' is not sharp or crt");
      return false;
    }
    s.look = value;
  } else if (name == "screenshot_dir") {
    std::optional<std::string> dir = AbsoluteFolder(value);
    if (!dir) {
      p.Fail("screenshot_dir: '" + value + "' is not a folder's full path (/... or ~/...)");
      return false;
    }
    s.screenshotDir = *dir;
  } else {
    p.Fail("unknown setting '" + name +
           "' in [window] (color, scale, aspect, fullscreen, "
           "renderer, look, screenshot_dir)");
    return false;
  }
  return true;
}

bool Sound(Parse& p, const std::string& name, const std::string& value) {
  if (name != "volume") {
    p.Fail("unknown setting '" + name + "' in [sound] (volume)");
    return false;
  }
  host::NumberOption n = host::ParseNumberOption(value, 0, 100);
  if (!n.error.empty()) {
    p.Fail("volume: " + n.error);
    return false;
  }
  p.settings.volume = static_cast<int>(n.value);
  return true;
}

bool Keys(Parse& p, const std::string& name, const std::string& value) {
  // The layout line may stand before or after the control lines, because Settings::Keys starts
  // from the layout and then applies the given keys.
  if (name != "layout") return Bind(p, name, value, kKeyItems, p.keys, p.settings.keys);
  std::optional<Layout> layout = FindLayout(value);
  if (!layout) {
    p.Fail("layout: '" + value + "' is not classic or laptop");
    return false;
  }
  p.settings.layout = *layout;
  return true;
}

bool Pads(Parse& p, const std::string& name, const std::string& value) {
  if (name != "swap") return Bind(p, name, value, kPadItems, p.pads, p.settings.pads);
  std::optional<bool> on = Switch(value);
  if (!on) {
    p.Fail("swap: '" + value + "' is not yes or no");
    return false;
  }
  p.settings.swapPads = *on;
  return true;
}

// HOST[:PORT], or ws:// or wss:// before it; the name itself is looked up only when it is used.
bool Online(Parse& p, const std::string& name, const std::string& value) {
  if (name != "server") {
    p.Fail("unknown setting '" + name + "' in [online] (server)");
    return false;
  }
  std::string address = value;  // ws:// and wss:// name the server's WebSocket port
  for (const char* scheme : {"ws://", "wss://"}) {
    if (address.rfind(scheme, 0) == 0) address.erase(0, std::string(scheme).size());
  }
  if (address.size() < value.size() && !address.empty() && address.back() == '/') {
    address.pop_back();
  }
  const size_t colon = address.rfind(':');
  const std::string host = address.substr(0, colon);
  bool ok = !host.empty() && host.size() <= 253 && host.find_first_of(" \t/;") == std::string::npos;
  if (ok && colon != std::string::npos) {
    host::NumberOption port = host::ParseNumberOption(address.substr(colon + 1), 1, 65535);
    ok = port.error.empty();
  }
  if (!ok) {
    p.Fail("server: '" + value + "' is not HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]");
    return false;
  }
  p.settings.server = value;
  return true;
}

int Handle(void* user, const char* section, const char* name, const char* value) {
  Parse& p = *static_cast<Parse*>(user);
  if (!p.error.empty()) return 0;
  std::string s = section, n = name, v = value;
  if (s.empty()) {
    p.Fail("'" + n + "' outside any section ([window], [sound], [keys], [pads] or [online])");
    return 0;
  }
  // A setting counts as repeated even when its section is opened a second time, as the key is
  // section and name. emplace leaves the first entry alone, so it->second is the line of the first
  // one.
  auto [it, fresh] = p.seen.emplace(s + "." + n, p.line);
  if (!fresh) {
    p.Fail(n + " is set again (first on line " + std::to_string(it->second) + ")");
    return 0;
  }
  bool ok =
      s == "window"  ? Window(p, n, v)
      : s == "sound" ? Sound(p, n, v)
      : s == "keys"  ? Keys(p, n, v)
      : s == "pads"  ? Pads(p, n, v)
      : s == "online"
          ? Online(p, n, v)
          : (p.Fail("unknown section [" + s + "] (window, sound, keys, pads, online)"), false);
  return ok ? 1 : 0;
}

}  // namespace

KeyBindings Settings::Keys() const {
  KeyBindings bindings(layout);
  // Bind let no key through for two controls, so the order of these lines does not matter, only
  // that the layout comes first. On the laptop layout, giving K to a left ship's control takes it
  // from the right ship's.
  for (const auto& [control, usages] : keys) bindings.Assign(control, usages);
  return bindings;
}

PadBindings Settings::Pads() const {
  PadBindings bindings;
  for (const auto& [control, inputs] : pads) bindings.Assign(control, inputs);
  return bindings;
}

Settings ParseSettings(std::string_view text, const std::string& file) {
  Parse p(file, text);
  int result = ini_parse_stream(ReadLine, &p, Handle, &p);
  // inih names its own first bad line only at the end; the earlier of the two is the one to fix.
  if (!p.error.empty() && (result <= 0 || p.errorLine <= result)) throw SettingsError(p.error);
  if (result > 0) {
    throw SettingsError(file + ":" + std::to_string(result) +
                        ": not 'name = value', '[section]' or a comment");
  }
  if (result < 0) throw SettingsError(file + ": cannot be read");
  return std::move(p.settings);
}

std::string DefaultSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is passed over, as the XDG base directory rules ask. With HOME
  // unset or empty, .config is taken from the current folder.
  if (config && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : ".") / ".config";
  }
  return (base / "novaduel" / "settings.ini").string();
}

Settings LoadSettings(const std::string& path, bool mustExist) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    if (!mustExist) return {};
    throw SettingsError(path + ": no such file");
  }
  if (std::filesystem::is_directory(status)) throw SettingsError(path + ": is a directory");
  // A pipe would hold the start for ever; /dev/null is the usual "no settings".
  if (!std::filesystem::is_regular_file(status) && path != "/dev/null") {
    throw SettingsError(path + ": not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError(path + ": cannot be read");
  // One byte more than allowed, so that a file of exactly the limit can be told from a larger one
  // without reading the rest.
  std::string text(kSettingsLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the stream's fail bit, which is expected here; gcount
  // tells how much arrived, 0 for /dev/null.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kSettingsLimit) {
    throw SettingsError(path + ": larger than " + std::to_string(kSettingsLimit / 1024) +
                        " KiB; this is not a settings file");
  }
  return ParseSettings(text, path);
}

namespace {

template <typename Item>
std::string List(const std::vector<Item>& items, std::string (*nameOf)(Item)) {
  // Items reads "none" back as an empty list.
  if (items.empty()) return "none";
  std::string out;
  for (Item i : items) {
    if (!out.empty()) out += ", ";
    out += nameOf(i);
  }
  return out;
}

void Line(std::ostringstream& out, const std::string& setting, const std::string& comment) {
  // The 4 stands for a blank, "; " and the newline, which ReadLine counts as well.
  if (setting.size() + comment.size() + 4 > kLineLimit) {  // a long list: the comment above it
    out << "; " << comment << "\n" << setting << "\n";
    return;
  }
  out << setting << std::string(setting.size() < 36 ? 36 - setting.size() : 1, ' ') << "; "
      << comment << "\n";
}

}  // namespace

// Bindings that match the layout or the defaults, and values left unset, are written behind a
// semicolon. When the text is read back they stay unset, so a changed layout line still reaches
// the controls that had no keys of their own.
std::string SettingsText(const Settings& s) {
  std::ostringstream out;
  out << "; NOVADUEL settings, written by novaduel --write-settings. Options on the command\n"
         "; line override them. A line starting with ; is a comment; remove the ; to use it.\n";
  out << "[window]                            ; the window and its picture\n";
  Line(out, "color = " + s.color, "phosphor colour: white, green or amber");
  Line(out,
       s.scale == kScaleFit ? std::string("scale = fit")
       : s.scale            ? "scale = " + std::to_string(s.scale)
                            : std::string("; scale = fit"),
       "N times 640 x 480, 1 to 16; fit: the largest 4:3 the desktop holds; unset: the largest N");
  Line(out, std::string("aspect = ") + (s.aspect ? "on" : "off"),
       "on: the 4:3 shape of the original monitor; off: square pixels");
  Line(out, std::string("fullscreen = ") + (s.fullscreen ? "on" : "off"),
       "on: start in borderless fullscreen");
  Line(out, "renderer = " + s.renderer, "auto, gpu or cpu: how the picture is drawn");
  Line(out, "look = " + s.look, "sharp, or crt: scanlines and a phosphor's glow");
  Line(out,
       (s.screenshotDir.empty() ? "; screenshot_dir = ~/Pictures/NovaDuel"
                                : "screenshot_dir = " + s.screenshotDir),
       "where F12 saves; unset: the pictures folder's NovaDuel");
  out << "[sound]                             ; the PC speaker\n";
  Line(out, "volume = " + std::to_string(s.volume), "0 to 100");

  out << "[keys]                              ; keys by SDL's names, several with commas\n";
  Line(out, std::string("layout = ") + LayoutName(s.layout),
       "classic: right ship on the keypad; laptop: on U I O / J K L / M , . too");
  KeyBindings layout(s.layout), keys = s.Keys();
  for (Control c = 0; c < kControls; ++c) {
    const std::vector<Usage>& own = keys.KeysOf(c);
    // Compared after all the given keys were applied. A control that lost a key to another one
    // therefore differs from the layout as well, and is written out although no line named it.
    bool fromLayout = own == layout.KeysOf(c);
    Line(out, (fromLayout ? "; " : "") + ControlName(c) + " = " + List(own, UsageName),
         std::string(ControlMeaning(c)) + (fromLayout ? " (as the layout has it)" : ""));
  }

  out << "[pads]                              ; game pads, by SDL's button and axis names\n";
  Line(out, std::string("swap = ") + (s.swapPads ? "yes" : "no"),
       "no: the first pad flies the left ship; yes: the right one");
  PadBindings defaults, pads = s.Pads();
  for (Control c = 0; c < kControls; ++c) {
    const std::vector<PadInput>& own = pads.InputsOf(c);
    bool asDefault = own == defaults.InputsOf(c);
    // Menu controls other than Quit and Play have no default input; without this they would each
    // add a line saying none.
    if (asDefault && own.empty()) continue;
    Line(out, (asDefault ? "; " : "") + ControlName(c) + " = " + List(own, PadInputName),
         std::string(ControlMeaning(c)) + (asDefault ? " (the default)" : ""));
  }
  out << "[online]                            ; networked games through a match server\n";
  Line(out, (s.server.empty() ? "; server = HOST:7465" : "server = " + s.server),
       "the match server for --room and --watch");
  return out.str();
}

}  // namespace nd::input
