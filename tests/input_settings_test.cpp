// The settings file: what each section and line sets, the message every kind of bad line gives
// (naming both lines where two clash), and the written file that reads back the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/input/settings.hpp"

namespace nd::input {
namespace {

// Feeds short texts to the settings parser and compares either the resulting fields or the exact
// error message, which starts with the file name passed in and the line number. The parsed
// settings hold a layout and a list of overrides, and Keys and Pads turn these into the binding
// tables that the tests question. The writer is checked by parsing its output again and comparing
// the two results. The last test leaves strings behind and works with the environment and real
// files in a temporary directory.
std::string ErrorOf(const std::string& text) {
  try {
    ParseSettings(text, "s.ini");
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "(no error)";
}

// value() throws on an unknown name, which ends the test at once instead of going on with a wrong
// key.
Usage U(const char* name) {
  return FindUsage(name).value();
}

TEST(Settings, EverySectionSetsWhatItNames) {
  Settings s = ParseSettings(
      "; a comment\n"
      "[window]\n"
      "color = amber\n"
      "  scale = 3\n"  // indented: a line of its own, not more of the colour
      "aspect = off\n"
      "fullscreen = yes\n"
      "renderer = cpu\n"
      "look = crt\n"
      "screenshot_dir = /srv/shots\n"
      "\n"
      "[sound]\n"
      "volume = 0\n"
      "[keys]\n"
      "layout = laptop   ; inline comments too\n"
      "right.impulse = Keypad 0\n"
      "left.torpedo = E, Space\n"
      "[pads]\n"
      "swap = yes\n"
      "left.phaser = x, dpdown\n"
      "[online]\n"
      "server = duel.example.org:7000\n",
      "s.ini");
  EXPECT_EQ(s.server, "duel.example.org:7000");
  EXPECT_EQ(s.color, "amber");
  EXPECT_EQ(s.scale, 3);
  EXPECT_FALSE(s.aspect);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.renderer, "cpu");
  EXPECT_EQ(s.look, "crt");
  EXPECT_EQ(s.screenshotDir, "/srv/shots");
  // Zero is a real volume and must not be mistaken for a missing setting, which would give 50.
  EXPECT_EQ(s.volume, 0);
  // Holds only if the inline comment and the blanks before it are cut from the value.
  EXPECT_EQ(s.layout, Layout::Laptop);
  EXPECT_TRUE(s.swapPads);
  // Keys starts from the layout and then applies the overrides, so right.impulse loses all its
  // laptop keys and has Keypad 0 alone.
  KeyBindings keys = s.Keys();
  EXPECT_EQ(keys.Sends(U("Keypad 0")), 0x4C);
  EXPECT_FALSE(keys.ControlOf(U("K"))) << "the laptop layout's K went with the override";
  EXPECT_EQ(keys.Sends(U("Space")), 0x12);
  EXPECT_EQ(keys.Sends(U("U")), 0x47) << "the rest of the laptop layout holds";
  PadBindings pads = s.Pads();
  EXPECT_EQ(pads.ControlOf(Side::Left, *FindPadInput("dpdown")),
            ShipControl(Side::Left, Action::Phaser));
  EXPECT_EQ(pads.ControlOf(Side::Left, *FindPadInput("x")),
            ShipControl(Side::Left, Action::Phaser));
  // The left override leaves the right pad's x on its default. The sides here name ships, so swap
  // = yes does not alter these answers.
  EXPECT_EQ(pads.ControlOf(Side::Right, *FindPadInput("x")),
            ShipControl(Side::Right, Action::Hyperspace));
}

TEST(Settings, AnEmptyFileIsTheDefaults) {
  Settings s = ParseSettings("", "s.ini");
  // Zero is the default but cannot be written in a file: "scale = 0" is refused as out of range.
  EXPECT_EQ(s.scale, 0);
  EXPECT_EQ(s.volume, 50);
  EXPECT_EQ(s.Keys(), KeyBindings(Layout::Classic));
  EXPECT_EQ(s.Pads(), PadBindings());
  EXPECT_EQ(s.look, "sharp");
  EXPECT_EQ(s.screenshotDir, "");
  // The word "fit" shares the integer field with the numbers and is stored as kScaleFit.
  EXPECT_EQ(ParseSettings("[window]\nscale = fit\n", "s.ini").scale, kScaleFit);
}

TEST(Settings, AScreenshotFolderIsAFullPathOrOneFromHome) {
  // The expected path is built from HOME, so the test requires it to be set and absolute. The null
  // check has to come before the character is read.
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home && *home == '/');
  EXPECT_EQ(ParseSettings("[window]\nscreenshot_dir = ~/Shots\n", "s.ini").screenshotDir,
            std::string(home) + "/Shots");
  // Just a leading "/" or "~/" is accepted. Shell forms such as ~user and $HOME are refused rather
  // than expanded or taken as folder names.
  for (const char* relative : {"Shots", "./Shots", "~user/Shots", "$HOME/Shots"}) {
    EXPECT_EQ(ErrorOf(std::string("[window]\nscreenshot_dir = ") + relative + "\n"),
              std::string("s.ini:2: screenshot_dir: '") + relative +
                  "' is not a folder's full path (/... or ~/...)");
  }
}

// Control bytes from the file appear escaped in the message, as \x1b, so that printing an error
// cannot send commands to the terminal.
TEST(Settings, EveryBadLineIsNamedWithWhatIsWrong) {
  struct Case {
    // A std::string because one row is assembled with 300 trailing blanks. That row shows the
    // length is measured on the line as it stands: trimmed first, it would be a valid "scale = 2".
    std::string text;
    const char* says;
  } cases[] = {
      {"[window]\ncolour = red\n", "s.ini:2: unknown setting 'colour' in [window]"},
      {"[screen]\nscale = 2\n", "s.ini:1: unknown section [screen]"},
      {"[window]\nscale = 2\n[empty]\n", "s.ini:3: unknown section [empty]"},
      {"[ ]\n", "s.ini:1: unknown section []"},
      {"[window]\ncolor: amber\n",
       "s.ini:2: not 'name = value': a setting and its value are "
       "separated by '=', not ':'"},
      {"[window]\ncolor = \x1b]0;owned\x07\n",
       "s.ini:2: color: '\\x1b]0;owned\\x07' is not white, green or amber"},
      {"[window]\n  \x1b[2J = 1\n", "s.ini:2: unknown setting '\\x1b[2J' in [window]"},
      {"scale = 2\n", "s.ini:1: 'scale' outside any section"},
      {"[window]\nscale = abc\n", "s.ini:2: scale: 'abc' is not a number"},
      {"[window]\nscale = 17\n", "s.ini:2: scale: '17' is out of range (1 to 16)"},
      {"[window]\ncolor = red\n", "s.ini:2: color: 'red' is not white, green or amber"},
      {"[window]\naspect = maybe\n", "s.ini:2: aspect: 'maybe' is not on or off"},
      {"[window]\nrenderer = vga\n", "s.ini:2: renderer: 'vga' is not auto, gpu or cpu"},
      {"[window]\nlook = blurry\n", "s.ini:2: look: 'blurry' is not sharp or crt"},
      {"[window]\nscale = 0\n", "s.ini:2: scale: '0' is out of range (1 to 16) (or fit)"},
      {"[sound]\nvolume = 101\n", "s.ini:2: volume: '101' is out of range (0 to 100)"},
      {"[keys]\nlayout = dvorak\n", "s.ini:2: layout: 'dvorak' is not classic or laptop"},
      {"[keys]\nright.warp = K\n", "s.ini:2: unknown setting 'right.warp' in [keys]"},
      {"[keys]\n\nright.impulse = Kay\n", "s.ini:3: right.impulse: 'Kay' is not a key name"},
      {"[keys]\nright.impulse = K, K\n", "s.ini:2: right.impulse: K is named twice"},
      {"[keys]\nmenu.pause = F12\n", "s.ini:2: menu.pause: F12 is kept by the program"},
      {"[keys]\nright.impulse = K\nright.impulse = L\n",
       "s.ini:3: right.impulse is set again (first on line 2)"},
      {"[pads]\nleft.phaser = z\n", "s.ini:2: left.phaser: 'z' is not a pad button or axis"},
      {"[pads]\nswap = sometimes\n", "s.ini:2: swap: 'sometimes' is not yes or no"},
      {"[online]\nserver = a b\n",
       "s.ini:2: server: 'a b' is not HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]"},
      {"[online]\nserver = host:0\n",
       "s.ini:2: server: 'host:0' is not HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]"},
      {"[online]\nserver = :7465\n",
       "s.ini:2: server: ':7465' is not HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]"},
      {"[online]\nserver = https://a.example\n", "s.ini:2: server: 'https://a.example' is not"},
      {"[online]\nserver = wss://a.example:99999\n",
       "s.ini:2: server: 'wss://a.example:99999' is not"},
      {"[online]\nserver = wss:///\n", "s.ini:2: server: 'wss:///' is not"},
      {"[online]\nport = 1\n", "s.ini:2: unknown setting 'port' in [online] (server)"},
      {"[window]\nthis line has no equals sign\n", "s.ini:2: not 'name = value'"},
      {"[window\nscale = 2\n", "s.ini:1: not 'name = value'"},
      {"[window]\nscale = 2" + std::string(300, ' ') + "\n", "s.ini:2: line longer than"},
  };
  for (const Case& c : cases) {
    std::string error = ErrorOf(c.text);
    // rfind with position 0 can match only at the very start, which makes this a prefix test. Rows
    // may therefore stop before the end of a message, and a text that parses gives "(no error)"
    // and fails.
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.text << "\n  gave: " << error;
  }
}

// Within one file a key given twice is an error, although Assign on its own would just move the
// key to the later control.
TEST(Settings, AKeyGivenToTwoControlsNamesBothLines) {
  // The later line carries the error and the earlier one is named in it; the comment between them
  // still counts, hence 4 and 2.
  EXPECT_EQ(ErrorOf("[keys]\nright.impulse = K\n; between\nleft.torpedo = E, K\n"),
            "s.ini:4: K is given to left.torpedo here and to right.impulse on line 2");
  // The same button on the two ships' pads is no clash; on one pad, or with the menu, it is.
  EXPECT_EQ(ErrorOf("[pads]\nleft.phaser = y\nright.phaser = y\n"), "(no error)");
  // Both controls are read on the left pad, so one press would mean two things.
  EXPECT_EQ(ErrorOf("[pads]\nleft.phaser = y\nleft.cloak = y, b\n"),
            "s.ini:3: y is given to left.cloak here and to left.phaser on line 2");
  // Menu controls are read on both pads, so start clashes with a control of either ship.
  EXPECT_EQ(ErrorOf("[pads]\nright.phaser = start\n\nmenu.play = start\n"),
            "s.ini:4: start is given to menu.play here and to right.phaser on line 2");
  // Taking a key from the layout is what an override is for.
  EXPECT_EQ(ErrorOf("[keys]\nright.impulse = Q\n"), "(no error)");
}

TEST(Settings, TheWrittenFileReadsBackTheSameAndCommentsEveryLine) {
  // Values that differ from the defaults make a lost line visible: scale 2 against 0, volume 7
  // against 50, crt against sharp, laptop against classic. A setting the writer forgot would come
  // back as its default.
  Settings s;
  s.color = "green";
  s.scale = 2;
  s.aspect = false;
  s.fullscreen = true;
  s.renderer = "gpu";
  s.look = "crt";
  s.screenshotDir = "/home/me/Pictures/duels";
  s.volume = 7;
  s.layout = Layout::Laptop;
  s.keys = {{*FindControl("right.impulse"), {U("Keypad 0"), U("Right Ctrl")}},
            {*FindControl("left.phaser"), {U("Comma")}},  // taken from the right ship
            {*FindControl("menu.pause"), {U("P"), U("Semicolon")}}};
  s.swapPads = true;
  s.pads = {{*FindControl("left.torpedo"), {*FindPadInput("a")}},
            {*FindControl("menu.sound"), {*FindPadInput("guide")}}};
  std::string text = SettingsText(s);
  // The parser throws on a line it cannot accept, so this also checks that everything written is
  // valid input.
  Settings again = ParseSettings(text, "written.ini");
  EXPECT_EQ(again.color, s.color);
  EXPECT_EQ(again.scale, s.scale);
  EXPECT_EQ(again.aspect, s.aspect);
  EXPECT_EQ(again.fullscreen, s.fullscreen);
  EXPECT_EQ(again.renderer, s.renderer);
  EXPECT_EQ(again.look, s.look);
  EXPECT_EQ(again.screenshotDir, s.screenshotDir);
  EXPECT_EQ(again.volume, s.volume);
  EXPECT_EQ(again.layout, s.layout);
  EXPECT_EQ(again.swapPads, s.swapPads);
  // The finished tables are compared, not the override lists, so what counts is what each key ends
  // up doing.
  EXPECT_EQ(again.Keys(), s.Keys());
  EXPECT_EQ(again.Pads(), s.Pads());
  // The laptop layout gives Comma to right.hyperspace; after the round trip it must send the left
  // phaser's 0x10.
  EXPECT_EQ(again.Keys().Sends(U("Comma")), 0x10);
  // Of Comma, Keypad 2 and Down, the last two remain.
  EXPECT_TRUE(again.Keys().KeysOf(*FindControl("right.hyperspace")).size() == 2);
  size_t start = 0;
  // The walk steps one past each newline, so it relies on the text ending with one.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // Blank lines fail as well, since each line must contain a semicolon.
    EXPECT_NE(line.find(';'), std::string::npos) << "no comment: " << line;
    start = end + 1;
  }
}

TEST(Settings, AControlWithManyKeysIsWrittenWithinTheLineLimit) {
  Settings s;
  std::vector<Usage> many;
  // Joined with commas after the control's name, these twelve names take about 155 characters
  // before any comment. The parser refuses lines over its limit, so a writer that ignored it would
  // produce a file that cannot be read back.
  for (const char* k :
       {"Right Shift", "Right Ctrl", "Left Shift", "Left Ctrl", "Keypad Enter", "Application",
        "Backspace", "CapsLock", "ScrollLock", "PrintScreen", "Numlock", "Insert"}) {
    many.push_back(U(k));
  }
  s.keys = {{*FindControl("right.hyperspace"), many}};
  std::string text = SettingsText(s);
  EXPECT_EQ(ParseSettings(text, "w.ini").Keys(), s.Keys()) << text;
}

TEST(SettingsFile, PathsFollowXdgAndTheFileIsCheckedBeforeItIsRead) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv; from here on saved
  // only tells whether the variable was set.
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(DefaultSettingsPath(), "/somewhere/config/novaduel/settings.ini");
  unsetenv("XDG_CONFIG_HOME");
  // Without HOME the path is expected to start from the current directory.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
  EXPECT_EQ(DefaultSettingsPath(), home + "/.config/novaduel/settings.ini");
  // Later tests in the same process see the environment too. If the variable was unset at the
  // start, it already is again.
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);

  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("nd_settings_" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto errorOf = [](const fs::path& p, bool mustExist) -> std::string {
    try {
      LoadSettings(p.string(), mustExist);
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "(no error)";
  };
  // A missing file is an error only when the caller says it must exist; otherwise loading goes
  // through without one.
  EXPECT_EQ(errorOf(dir / "missing.ini", false), "(no error)");
  EXPECT_EQ(errorOf(dir / "missing.ini", true), (dir / "missing.ini").string() + ": no such file");
  EXPECT_EQ(errorOf(dir, true), dir.string() + ": is a directory");
  // One byte over the limit, and newlines alone would parse as blank lines, so the size is the one
  // thing to object to. The temporary stream closes at the end of the statement, which puts the
  // bytes in the file before it is loaded.
  std::ofstream(dir / "big.ini") << std::string(kSettingsLimit + 1, '\n');
  EXPECT_NE(errorOf(dir / "big.ini", true).find("larger than 64 KiB"), std::string::npos);
  std::ofstream(dir / "bad.ini") << "[sound]\nvolume = loud\n";
  // The full path takes the place that the short name has in the parser's messages, followed by
  // the line number.
  EXPECT_EQ(errorOf(dir / "bad.ini", true).rfind((dir / "bad.ini").string() + ":2: volume", 0), 0u);
  // Failed EXPECTs do not end the test, so the directory is removed after them too.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nd::input
