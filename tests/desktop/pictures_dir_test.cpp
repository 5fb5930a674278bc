// Where screenshots go: the pictures folder as xdg-user-dir finds it, and the line that says
// where they went.
#include "host/desktop/pictures_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/desktop/screenshot.hpp"

namespace nd::desktop {
namespace {

// Checks where screenshots are put, what the player is told, and what SaveScreenshot does with the
// folder. PicturesDirIn reads only the text it is handed, while DefaultScreenshotDir draws on the
// user-dirs file, the XDG_PICTURES_DIR variable and HOME, in that order, and adds the NovaDuel
// folder. The tests that touch the disk work under the temporary directory and remove their files
// at the end.
TEST(PicturesDir, ReadsTheUserDirsFileAsTheShellWould) {
  // A value counts only in double quotes, and only as an absolute path or as $HOME alone or
  // followed by a slash. $HOMEWORK is a different variable, so it yields nothing, and of two valid
  // entries the later wins.
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/me/Bilder"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"/srv/pictures\"\n",
       "/srv/pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/me/B"},  // last
      {"  XDG_PICTURES_DIR=\"$HOME\"\r\n", "/home/me"},
      {"XDG_PICTURES_DIR=$HOME/Unquoted\n", ""},
      {"XDG_PICTURES_DIR=\"relative/path\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""},
      {"#XDG_PICTURES_DIR=\"/commented\"\n", ""},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PicturesDirIn(c.text, "/home/me"), c.found) << c.text;
  EXPECT_EQ(PicturesDirIn("XDG_PICTURES_DIR=\"$HOME/P\"\n", ""), "") << "no home to expand";
}

// The environment of one case, put back afterwards.
class Environment {
 public:
  void Set(const char* name, const std::string& value) {
    // Has to read the old value before setenv replaces it.
    Keep(name);
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Keep(name);
    unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : kept_) {
      // No value means the variable was not set at all, which differs from being set to an empty
      // string.
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void Keep(const char* name) {
    const char* v = std::getenv(name);
    // Copies the text, because the pointer from getenv may not outlive a later setenv or unsetenv.
    kept_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

TEST(PicturesDir, TheFileThenTheVariableThenPicturesInHome) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path home = fs::temp_directory_path() / ("nd-pictures-" + std::to_string(getpid()));
  fs::create_directories(home / "config");
  Environment env;
  env.Set("HOME", home.string());
  env.Set("XDG_CONFIG_HOME", (home / "config").string());
  env.Unset("XDG_PICTURES_DIR");
  // No user-dirs file exists yet and the variable is unset, so only HOME is left to go by.
  EXPECT_EQ(DefaultScreenshotDir(), (home / "Pictures/NovaDuel").string());
  // The slash at the end must not be doubled when NovaDuel is added.
  env.Set("XDG_PICTURES_DIR", "/srv/shots/");
  EXPECT_EQ(DefaultScreenshotDir(), "/srv/shots/NovaDuel");
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // next line reads it. It wins over the variable, which is still set.
  std::ofstream(home / "config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  EXPECT_EQ(DefaultScreenshotDir(), (home / "Bilder/NovaDuel").string());
  env.Unset("XDG_CONFIG_HOME");  // then ~/.config's file, which is not there
  EXPECT_EQ(DefaultScreenshotDir(), "/srv/shots/NovaDuel");
  env.Unset("XDG_PICTURES_DIR");
  env.Unset("HOME");
  EXPECT_EQ(DefaultScreenshotDir(), "");
  fs::remove_all(home);
}

TEST(Screenshot, TheMessageNamesBothFilesAndTheFolderFromHome) {
  Screenshot shot{"/home/me/Pictures/NovaDuel/novaduel-20261219-101500.png",
                  "/home/me/Pictures/NovaDuel/novaduel-20261219-101500-4x3.png", ""};
  // Both files share one folder, so it is named once, with the home part shortened to ~.
  EXPECT_EQ(SavedText(shot, "/home/me"),
            "Saved novaduel-20261219-101500.png and novaduel-20261219-101500-4x3.png in "
            "~/Pictures/NovaDuel");
  EXPECT_EQ(SavedText(shot, "/home/m"),  // a home that only starts the same way
            "Saved novaduel-20261219-101500.png and novaduel-20261219-101500-4x3.png in "
            "/home/me/Pictures/NovaDuel");
}

TEST(Screenshot, TheFolderIsMadeOnTheFirstShot) {
  namespace fs = std::filesystem;
  // Three nested folders that do not exist yet, so the parents have to be made as well.
  const fs::path dir =
      fs::temp_directory_path() / ("nd-shots-" + std::to_string(getpid())) / "Pictures/NovaDuel";
  Picture picture{};
  picture[0] = 0x80;
  Screenshot shot = SaveScreenshot(picture, 0xFFFFFF, dir.string());
  EXPECT_EQ(shot.error, "");
  EXPECT_TRUE(fs::is_regular_file(shot.exact));
  EXPECT_TRUE(fs::is_regular_file(shot.shaped));
  EXPECT_EQ(fs::path(shot.exact).parent_path(), dir);
  // A file where the folder should be: said, nothing written.
  const fs::path blocked = dir.parent_path() / "blocked";
  // Relies on the first shot having made Pictures. As blocked is a plain file, no folder can be
  // created beneath it.
  std::ofstream(blocked) << "x";
  shot = SaveScreenshot(picture, 0xFFFFFF, (blocked / "NovaDuel").string());
  EXPECT_NE(shot.error.find("cannot make the folder"), std::string::npos) << shot.error;
  EXPECT_EQ(SaveScreenshot(picture, 0xFFFFFF, "").error.find("no folder"), 0u);
  // Two levels above NovaDuel is the folder named with the process id, so blocked goes with it.
  fs::remove_all(dir.parent_path().parent_path());
}

}  // namespace
}  // namespace nd::desktop
