#include "host/desktop/screenshot.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "host/common/output_file.hpp"
#include "host/common/png_file.hpp"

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

namespace {

bool Taken(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;  // a link counts, wherever it points
}

}  // namespace

Screenshot SaveScreenshot(const Picture& picture, uint32_t phosphor, const std::string& directory) {
  namespace fs = std::filesystem;
  Screenshot shot;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  if (directory.empty()) {
    shot.error = "no folder to save into (HOME is not set; try --screenshot-dir)";
    return shot;
  }
  const fs::path dir(directory);
  std::error_code ec;
  // The pictures folder's own NovaDuel is made on the first shot.
  if (!fs::is_directory(dir, ec) && (fs::create_directories(dir, ec), ec)) {
    shot.error = "cannot make the folder " + dir.string() + ": " + ec.message();
    return shot;
  }
  for (int n = 1; n < 1000; ++n) {
    std::string base = "novaduel-";
    base += stamp;
    if (n > 1) {
      base += '-';
      base += std::to_string(n);
    }
    fs::path exact = dir / (base + ".png");
    fs::path shaped = dir / (base + "-4x3.png");
    if (Taken(exact) || Taken(shaped)) continue;
    shot.exact = exact.string();
    shot.shaped = shaped.string();
    break;
  }
  if (shot.exact.empty()) {
    shot.error = "no free file name in " + dir.string();
    return shot;
  }
  host::GreyImage grey = host::ScreenPicture(picture);
  std::vector<uint8_t> rgb = ShapedPicture(picture, phosphor);
  // Both files whole before either takes its name; a name that appeared meanwhile, a link
  // planted there included, is left alone rather than written through.
  using host::OutputFile;
  OutputFile exactFile, shapedFile;
  bool ok = exactFile.Open(shot.exact) &&
            exactFile.Write(host::EncodePng(grey.width, grey.height, 1, grey.pixels.data())) &&
            exactFile.Flush() && shapedFile.Open(shot.shaped) &&
            shapedFile.Write(host::EncodePng(kShapedWidth, kShapedHeight, 3, rgb.data())) &&
            shapedFile.Flush() && exactFile.Commit(OutputFile::Replace::No);
  if (ok && !shapedFile.Commit(OutputFile::Replace::No)) {
    ok = false;
    fs::remove(shot.exact, ec);  // made just now by this program: half a screenshot is none
  }
  if (!ok) shot.error = exactFile.Failed() ? exactFile.Error() : shapedFile.Error();
  return shot;
}

std::string SavedText(const Screenshot& shot, const std::string& home) {
  namespace fs = std::filesystem;
  const fs::path exact(shot.exact), shaped(shot.shaped);
  std::string dir = exact.parent_path().string();
  if (!home.empty() && home != "/" && (dir == home || dir.rfind(home + "/", 0) == 0)) {
    dir = "~" + dir.substr(home.size());
  }
  return "Saved " + exact.filename().string() + " and " + shaped.filename().string() + " in " + dir;
}

}  // namespace nd::desktop
