// The menu icons are the game's own pictures: at every size the white pixels are one of the
// right ship's images drawn with whole-pixel blocks, and where the planet is shown its pixels
// are one of the planet's frames. Catches a misread table, a stretched or shifted drawing and
// a size missing from the set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/images.hpp"
#include "support/png_read.hpp"

namespace nd {
namespace {

#ifdef ND_ICON_DIR
constexpr const char* kIconDir = ND_ICON_DIR;
#else
constexpr const char* kIconDir = nullptr;
#endif
constexpr const char* kIconName = "io.github.novaduel.NovaDuel.png";

// A one-bit picture, cropped to its lit pixels.
struct Mask {
  int width = 0, height = 0;
  std::vector<bool> on;
  bool At(int x, int y) const { return on[y * width + x]; }
};

struct Box {
  int left, top, right, bottom;  // inclusive; right < left when empty
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

template <typename Lit>
Box Bounds(int width, int height, Lit lit) {
  Box b{width, height, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (lit(x, y)) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

template <typename Lit>
Mask Cropped(int width, int height, Lit lit) {
  Box b = Bounds(width, height, lit);
  Mask m{b.Width(), b.Height(), std::vector<bool>(b.Width() * b.Height())};
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) m.on[y * m.width + x] = lit(b.left + x, b.top + y);
  return m;
}

Mask ShipImage(int k) {
  return Cropped(16, 16,
                 [k](int x, int y) { return (data::ShipImagesRight[k][y] & (0x8000u >> x)) != 0; });
}

Mask PlanetFrame(int k) {
  return Cropped(32, 32, [k](int x, int y) {
    return (data::PlanetFrames[k][y][x / 16] & (0x8000u >> (x % 16))) != 0;
  });
}

struct Icon {
  int size = 0;
  testing::DecodedPng png;
  bool Ship(int x, int y) const { return png.grey[y * png.width + x] == 255; }
  bool Planet(int x, int y) const {
    uint8_t v = png.grey[y * png.width + x];
    return v > 100 && v < 255;
  }
};

struct Drawn {
  int image = -1;  // which picture of the set, -1 none
  int sx = 0, sy = 0;
};

// The ship layer is exactly one of the right ship's images, each pixel an sx x sy block.
Drawn FindShip(const Icon& icon) {
  Box b = Bounds(icon.size, icon.size, [&](int x, int y) { return icon.Ship(x, y); });
  for (int k = 0; k < 16; ++k) {
    Mask ship = ShipImage(k);
    if (b.Width() % ship.width || b.Height() % ship.height) continue;
    int sx = b.Width() / ship.width, sy = b.Height() / ship.height;
    bool same = true;
    for (int y = 0; y < icon.size && same; ++y)
      for (int x = 0; x < icon.size && same; ++x) {
        bool inside = x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
        same = icon.Ship(x, y) == (inside && ship.At((x - b.left) / sx, (y - b.top) / sy));
      }
    if (same) return {k, sx, sy};
  }
  return {};
}

// Whether a ship pixel lies within one block of the block at (left, top).
bool NearShip(const Icon& icon, int left, int top, int sx, int sy) {
  for (int y = std::max(0, top - sy); y < std::min(icon.size, top + 2 * sy); ++y)
    for (int x = std::max(0, left - sx); x < std::min(icon.size, left + 2 * sx); ++x)
      if (icon.Ship(x, y)) return true;
  return false;
}

// The planet layer is one of the planet's frames, each pixel an sx x sy block: a block is
// drawn whole where the frame has a lit pixel, and left out only there and only right beside
// the ship (the clear ring that keeps the two apart). No planet pixel is anywhere else.
Drawn FindPlanet(const Icon& icon) {
  Box b = Bounds(icon.size, icon.size, [&](int x, int y) { return icon.Planet(x, y); });
  int planetPixels = 0;
  for (int y = 0; y < icon.size; ++y)
    for (int x = 0; x < icon.size; ++x) planetPixels += icon.Planet(x, y);
  for (int k = 0; k < 16; ++k) {
    Mask planet = PlanetFrame(k);
    for (int sx = 1; sx * planet.width <= icon.size; ++sx)
      for (int sy = 1; sy * planet.height <= icon.size; ++sy) {
        bool same = true;
        int drawn = 0, lit = 0;
        for (int y = 0; y < planet.height && same; ++y)
          for (int x = 0; x < planet.width && same; ++x) {
            int left = b.left + x * sx, top = b.top + y * sy, filled = 0;
            for (int j = 0; j < sy; ++j)
              for (int i = 0; i < sx; ++i)
                filled +=
                    left + i < icon.size && top + j < icon.size && icon.Planet(left + i, top + j);
            bool whole = filled == sx * sy;
            if (planet.At(x, y))
              same = whole || (filled == 0 && NearShip(icon, left, top, sx, sy));
            else
              same = filled == 0;
            lit += planet.At(x, y);
            drawn += whole && planet.At(x, y);
          }
        if (same && 2 * drawn >= lit && planetPixels == drawn * sx * sy) return {k, sx, sy};
      }
  }
  return {};
}

std::vector<Icon> LoadIcons() {
  std::vector<Icon> icons;
  for (const auto& entry : std::filesystem::directory_iterator(kIconDir)) {
    std::string folder = entry.path().filename().string();
    if (folder == "scalable") continue;
    Icon icon;
    icon.size = std::stoi(folder);
    std::ifstream in(entry.path() / kIconName, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto png = testing::DecodePng(bytes.str());
    EXPECT_TRUE(png) << folder << "/" << kIconName << " is missing or not a PNG";
    if (!png) continue;
    icon.png = *png;
    icons.push_back(icon);
  }
  return icons;
}

TEST(Icons, EverySizeIsTheRightShipInWholePixelBlocksAndTheBigOnesShowThePlanet) {
  if (!kIconDir) GTEST_SKIP() << "built without the desktop program, so without its icons";
  std::vector<Icon> icons = LoadIcons();
  std::set<int> sizes;
  for (const Icon& icon : icons) {
    SCOPED_TRACE(std::to_string(icon.size) + " x " + std::to_string(icon.size));
    sizes.insert(icon.size);
    EXPECT_EQ(icon.png.width, icon.size);
    EXPECT_EQ(icon.png.height, icon.size);
    EXPECT_EQ(icon.png.channels, 4) << "the corners need transparency";
    Drawn ship = FindShip(icon);
    ASSERT_GE(ship.image, 0) << "the white pixels are none of the right ship's images";
    // At most the screen's own shape: 640 x 200 on a 4:3 tube, 2.4 times as tall as wide.
    EXPECT_GE(ship.sy, ship.sx) << "pixels are drawn at least as tall as wide, as on the screen";
    EXPECT_LE(ship.sy * 5, ship.sx * 12) << ship.sx << " x " << ship.sy;
    if (icon.size >= 64) {
      Drawn planet = FindPlanet(icon);
      EXPECT_GE(planet.image, 0) << "the planet is none of its frames in whole blocks";
    }
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace nd
