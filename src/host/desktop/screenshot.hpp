#pragma once
// F12: the picture as PNG files, the exact 640 x 200 pixels and a 1280 x 960 one with the
// shape and colour the player sees.
#include <cstdint>
#include <string>
#include <vector>

#include "host/desktop/picture.hpp"

namespace nd::desktop {

inline constexpr int kShapedWidth = 1280;
inline constexpr int kShapedHeight = 960;

// RGB rows: every pixel two wide, every row 4.8 high, the partly covered rows blended.
std::vector<uint8_t> ShapedPicture(const Picture& picture, uint32_t phosphor);

struct Screenshot {
  std::string exact;  // paths written
  std::string shaped;
  std::string error;  // empty on success
};

// Writes novaduel-YYYYMMDD-HHMMSS.png and its -4x3 companion into `directory`, made if it is
// not there, never over an existing file.
Screenshot SaveScreenshot(const Picture& picture, uint32_t phosphor, const std::string& directory);

// Both files' names and their folder, short enough for one line on the screen: the home
// folder written as ~.
std::string SavedText(const Screenshot& shot, const std::string& home);

}  // namespace nd::desktop
