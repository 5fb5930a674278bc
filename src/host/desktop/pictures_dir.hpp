#pragma once
// Where F12's screenshots go by default: the user's pictures folder, found the way
// xdg-user-dir finds it, with a folder of the program's own inside.
#include <string>
#include <string_view>

namespace nd::desktop {

// XDG_PICTURES_DIR's value in the text of a user-dirs.dirs file, "$HOME/" expanded with
// `home`; empty when the file does not set it, or sets it to something that is not a path.
std::string PicturesDirIn(std::string_view userDirs, const std::string& home);

// $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config's), else $XDG_PICTURES_DIR, else ~/Pictures;
// then NovaDuel inside it. Empty when there is no home to start from.
std::string DefaultScreenshotDir();

}  // namespace nd::desktop
