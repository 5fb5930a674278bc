#include "host/desktop/screenshot.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/common/png_file.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace nd::desktop {

std::vector<uint8_t> ShapedPicture(const Picture& picture, uint32_t phosphor) {
  host::GreyImage grey = host::ScreenPicture(picture);
  const uint8_t colour[3] = {static_cast<uint8_t>(phosphor >> 16),
                             static_cast<uint8_t>(phosphor >> 8), static_cast<uint8_t>(phosphor)};
  std::vector<uint8_t> out(size_t{kShapedWidth} * kShapedHeight * 3);
  // In 24ths of a source row, output row y covers [5y, 5y + 5) and source row r [24r, 24r + 24).
  for (int y = 0; y < kShapedHeight; ++y) {
    int top = 5 * y, bottom = 5 * y + 5;
    int r0 = top / 24, r1 = (bottom - 1) / 24;
    int w0 = std::min(bottom, 24 * r0 + 24) - top;  // share of row r0, in fifths
    uint8_t* line = &out[static_cast<size_t>(y) * kShapedWidth * 3];
    for (int x = 0; x < 640; ++x) {
      int lit = (grey.pixels[r0 * 640 + x] ? w0 : 0) + (grey.pixels[r1 * 640 + x] ? 5 - w0 : 0);
      for (int c = 0; c < 3; ++c) {
        uint8_t v = static_cast<uint8_t>((colour[c] * lit + 2) / 5);
        line[(2 * x) * 3 + c] = v;
        line[(2 * x + 1) * 3 + c] = v;
      }
    }
  }
  return out;
}

Screenshot SaveScreenshot(const Picture& picture, uint32_t phosphor, const std::string& directory) {
  namespace fs = std::filesystem;
  Screenshot shot;
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    std::string base = "novaduel-";
    base += stamp;
    if (n > 1) {
      base += '-';
      base += std::to_string(n);
    }
    fs::path exact = dir / (base + ".png");
    fs::path shaped = dir / (base + "-4x3.png");
    if (fs::exists(exact, ec) || fs::exists(shaped, ec)) continue;
    shot.exact = exact.string();
    shot.shaped = shaped.string();
    break;
  }
  if (shot.exact.empty()) {
    shot.error = "no free file name in " + dir.string();
    return shot;
  }
  if (!host::WritePng(shot.exact, host::ScreenPicture(picture))) {
    shot.error = shot.exact + ": " + std::strerror(errno);
    return shot;
  }
  std::vector<uint8_t> rgb = ShapedPicture(picture, phosphor);
  if (!stbi_write_png(shot.shaped.c_str(), kShapedWidth, kShapedHeight, 3, rgb.data(),
                      kShapedWidth * 3)) {
    shot.error = shot.shaped + ": " + std::strerror(errno);
  }
  return shot;
}

}  // namespace nd::desktop
