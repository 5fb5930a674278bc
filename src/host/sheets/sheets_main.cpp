// novaduel-sheets OUTDIR: contact sheets of every image set, so a person can judge them.
//
// Each image is shown twice: enlarged with a pixel grid, where the region the image may use is a
// lighter grey than the rest, and small with the pixels as tall as the screen makes them (a
// 640 x 200 picture on a 4:3 tube: a pixel is 2.4 times as tall as wide), which is how a
// player sees it. Labels are printed with the game's own font.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/images.hpp"
#include "host/common/png_file.hpp"

namespace nd::host {
namespace {

constexpr uint8_t kBackground = 96;
constexpr uint8_t kLit = 255;
constexpr uint8_t kAllowed = 44;  // a clear pixel where the image may draw
constexpr uint8_t kOutside = 14;  // a clear pixel where it must not
constexpr uint8_t kGrid = 70;
constexpr uint8_t kInk = 255;  // label text
constexpr uint8_t kDark = 0;   // the screen-like previews

// A one-bit picture with the region its pixels are allowed in.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> lit;
  int allowLeft = 0, allowTop = 0, allowRight = -1, allowBottom = -1;  // inclusive

  bool At(int x, int y) const { return lit[y * width + x] != 0; }
  bool Allowed(int x, int y) const {
    return x >= allowLeft && x <= allowRight && y >= allowTop && y <= allowBottom;
  }
};

Picture FromImage16(const uint16_t* rows, int count, int left, int top, int right, int bottom) {
  Picture p{16, count, std::vector<uint8_t>(16 * count), left, top, right, bottom};
  for (int y = 0; y < count; ++y)
    for (int x = 0; x < 16; ++x) p.lit[y * 16 + x] = (rows[y] & (0x8000u >> x)) != 0;
  return p;
}

Picture FromPlanet(int frame) {
  Picture p{32, 32, std::vector<uint8_t>(32 * 32), 0, 6, 31, 25};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      p.lit[y * 32 + x] = (data::PlanetFrames[frame][y][x / 16] & (0x8000u >> (x % 16))) != 0;
  return p;
}

class Sheet {
 public:
  Sheet(int width, int height) : image_{width, height, std::vector<uint8_t>(width * height)} {
    Fill(0, 0, width, height, kBackground);
  }

  void Fill(int x, int y, int w, int h, uint8_t value) {
    for (int row = y; row < y + h; ++row)
      for (int column = x; column < x + w; ++column)
        if (row >= 0 && row < image_.height && column >= 0 && column < image_.width)
          image_.pixels[row * image_.width + column] = value;
  }

  // Prints with the game's glyphs, each font pixel sx by sy sheet pixels, 10 columns a cell.
  void Text(int x, int y, const std::string& text, int sx = 2, int sy = 4, uint8_t ink = kInk) {
    for (unsigned char c : text) {
      const uint16_t* glyph = data::Font[c % 128];
      for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 16; ++column)
          if (glyph[row] & (0x8000u >> column)) Fill(x + column * sx, y + row * sy, sx, sy, ink);
      x += 10 * sx;
    }
  }

  // The picture enlarged, scale sheet pixels a pixel, with a one-pixel grid between pixels.
  // Returns the width used.
  int Enlarged(int x, int y, const Picture& p, int scale) {
    int w = p.width * scale + 1, h = p.height * scale + 1;
    Fill(x, y, w, h, kGrid);
    for (int row = 0; row < p.height; ++row)
      for (int column = 0; column < p.width; ++column) {
        uint8_t v = p.At(column, row) ? kLit : p.Allowed(column, row) ? kAllowed : kOutside;
        Fill(x + column * scale + 1, y + row * scale + 1, scale - 1, scale - 1, v);
      }
    return w;
  }

  // The picture as a screen shows it: pixels sx wide and sy tall, no grid.
  void AsOnScreen(int x, int y, const Picture& p, int sx, int sy) {
    Fill(x - 2 * sx, y - sy, (p.width + 4) * sx, (p.height + 2) * sy, kDark);
    for (int row = 0; row < p.height; ++row)
      for (int column = 0; column < p.width; ++column)
        if (p.At(column, row)) Fill(x + column * sx, y + row * sy, sx, sy, kLit);
  }

  bool Save(const std::string& path) const {
    if (WritePng(path, image_)) return true;
    std::fprintf(stderr, "novaduel-sheets: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }

 private:
  GreyImage image_;
};

// A row of labelled pictures: label above, enlarged picture, screen-like preview below it.
struct Strip {
  int scale;     // enlargement
  int sx, sy;    // screen-like preview pixel size
  int gap = 24;  // between cells

  int CellWidth(const Picture& p) const { return p.width * scale + 1 + gap; }
  int Height(const Picture& p) const {
    return 40 + p.height * scale + 1 + 16 + (p.height + 2) * sy + gap;
  }
  void Draw(Sheet& sheet, int x, int y, const Picture& p, const std::string& label) const {
    sheet.Text(x, y, label);
    sheet.Enlarged(x, y + 40, p, scale);
    sheet.AsOnScreen(x + 2 * sx, y + 40 + p.height * scale + 1 + 16 + sy, p, sx, sy);
  }
};

bool ShipSheet(const std::string& dir) {
  const Strip strip{6, 3, 7};
  Picture probe = FromImage16(data::ShipImagesLeft[0], 16, 0, 3, 15, 12);
  const int left = 20, top = 20;
  Sheet sheet(left * 2 + 8 * strip.CellWidth(probe), top + 2 * (60 + 2 * strip.Height(probe)));
  const uint16_t(*sets[2])[16] = {data::ShipImagesLeft, data::ShipImagesRight};
  const char* names[2] = {"Left ship: image k points at heading 16 k",
                          "Right ship: image k points at heading 16 k"};
  int y = top;
  for (int s = 0; s < 2; ++s) {
    sheet.Text(left, y, names[s]);
    y += 60;
    for (int k = 0; k < 16; ++k) {
      Picture p = FromImage16(sets[s][k], 16, 0, 3, 15, 12);
      strip.Draw(sheet, left + (k % 8) * strip.CellWidth(p), y + (k / 8) * strip.Height(p), p,
                 std::to_string(16 * k));
    }
    y += 2 * strip.Height(probe);
  }
  return sheet.Save(dir + "/ships.png");
}

bool TorpedoSheet(const std::string& dir) {
  const Strip strip{10, 4, 10};
  Picture probe = FromImage16(data::TorpedoImagesLeft[0], 8, 0, 0, 7, 5);
  const int left = 20, top = 20;
  Sheet sheet(std::max(left * 2 + 8 * strip.CellWidth(probe), 1000),
              top + 2 * (60 + strip.Height(probe)));
  const uint16_t(*sets[2])[8] = {data::TorpedoImagesLeft, data::TorpedoImagesRight};
  const char* names[2] = {"Left torpedo: image k at heading 32 k",
                          "Right torpedo: image k at heading 32 k"};
  int y = top;
  for (int s = 0; s < 2; ++s) {
    sheet.Text(left, y, names[s]);
    y += 60;
    for (int k = 0; k < 8; ++k) {
      Picture p = FromImage16(sets[s][k], 8, 0, 0, 7, 5);
      strip.Draw(sheet, left + k * strip.CellWidth(p), y, p, std::to_string(32 * k));
    }
    y += strip.Height(probe);
  }
  return sheet.Save(dir + "/torpedoes.png");
}

// The frames as stored, then the picture on a clear screen after each of the sixteen toggles.
bool FizzleSheet(const std::string& dir) {
  const Strip strip{10, 4, 10};
  Picture probe = FromImage16(data::FizzleFrames[0], 8, 0, 0, 7, 7);
  const int left = 20, top = 20;
  Sheet sheet(left * 2 + 8 * strip.CellWidth(probe), top + 2 * 60 + 3 * strip.Height(probe));
  int y = top;
  sheet.Text(left, y, "Fizzle frames (XOR differences)");
  y += 60;
  for (int k = 0; k < 8; ++k) {
    Picture p = FromImage16(data::FizzleFrames[k], 8, 0, 0, 7, 7);
    strip.Draw(sheet, left + k * strip.CellWidth(p), y, p, "F" + std::to_string(k));
  }
  y += strip.Height(probe);
  sheet.Text(left, y, "The picture after each toggle: step, frame toggled");
  y += 60;
  uint16_t picture[8] = {};
  for (int step = 1; step <= 16; ++step) {
    int frame = step % 8;
    for (int row = 0; row < 8; ++row) picture[row] ^= data::FizzleFrames[frame][row];
    Picture p = FromImage16(picture, 8, 0, 0, 7, 7);
    strip.Draw(sheet, left + (step - 1) % 8 * strip.CellWidth(p),
               y + (step - 1) / 8 * strip.Height(p), p,
               std::to_string(step) + ":" + std::to_string(frame));
  }
  return sheet.Save(dir + "/fizzle.png");
}

bool PlanetSheet(const std::string& dir) {
  const Strip strip{5, 2, 5};
  Picture probe = FromPlanet(0);
  const int left = 20, top = 20, across = 8;
  Sheet sheet(left * 2 + across * strip.CellWidth(probe), top + 60 + 2 * strip.Height(probe));
  sheet.Text(left, top, "Planet frames 0..15");
  for (int k = 0; k < 16; ++k) {
    Picture p = FromPlanet(k);
    strip.Draw(sheet, left + (k % across) * strip.CellWidth(p),
               top + 60 + (k / across) * strip.Height(p), p, std::to_string(k));
  }
  return sheet.Save(dir + "/planet.png");
}

// A small screen with the glyph placement of the game: a glyph drawn at cursor (x, y) has its
// top-left pixel at (x - 4, y - 4), and the cursor advances 10 (5 for the half space).
class Specimen {
 public:
  explicit Specimen(int rows) : rows_(rows), lit_(640 * rows) {}

  void Print(int& x, int& y, const std::vector<int>& codes) {
    for (int code : codes) {
      if (code == 13) {
        x = 10;
        continue;
      }
      if (code == 10) {
        y += 8;
        continue;
      }
      if (code != 31 && code != 32) {
        const uint16_t* glyph = data::Font[code % 128];
        for (int row = 0; row < 8; ++row)
          for (int column = 0; column < 16; ++column)
            if (glyph[row] & (0x8000u >> column)) {
              int px = x - 4 + column, py = y - 4 + row;
              if (px >= 0 && px < 640 && py >= 0 && py < rows_) lit_[py * 640 + px] ^= 1;
            }
      }
      x += code == 31 ? 5 : 10;
    }
  }
  void Print(int x, int y, const std::string& text) {
    Print(x, y, std::vector<int>(text.begin(), text.end()));
  }

  Picture AsPicture() const { return Picture{640, rows_, lit_, 0, 0, 639, rows_ - 1}; }

 private:
  int rows_;
  std::vector<uint8_t> lit_;
};

std::vector<int> Repeat(int code, int times) {
  return std::vector<int>(times, code);
}
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::vector<int> Codes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Text, a boxed menu bar with one box highlighted, a boxed title, a piece of key chart and a
// few logo pieces, to see how the pieces join and how the letters read at their real size.
Picture FontSpecimen() {
  Specimen s(136);
  s.Print(10, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ  0123456789");
  s.Print(10, 16, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  s.Print(10, 24, "abcdefghijklmnopqrstuvwxyz");
  s.Print(10, 32, "The quick brown fox jumps over the lazy dog; gypsy jig.");
  int x = 10, y = 40;
  s.Print(x, y, Codes("V1.50  Copyright "));
  s.Print(x, y, Join({{127, 32}, Codes("1984  = 12")}));
  // Menu bar, boxes 1..3, the third highlighted.
  std::vector<int> top = {32};
  std::vector<int> bottom = {32};
  for (int n = 1; n <= 3; ++n) {
    top = Join({top, Repeat(8, 8), {19}});
    bottom = Join({bottom, {n}, Repeat(8, 7), {9}});
  }
  x = 0, y = 56;
  s.Print(x, y, top);
  x = 0, y = 64;
  s.Print(x, y, bottom);
  x = 0, y = 64;
  s.Print(x, y,
          Join({Codes("  "),
                {31},
                Codes(" EXIT "),
                {31},
                Codes("  "),
                {31},
                Codes(" PLAY "),
                {31},
                Codes("  "),
                {31},
                Codes("ROBOT"),
                {31},
                Codes("L  ")}));
  x = 200, y = 64;
  s.Print(x, y, Repeat(12, 7));
  // Boxed title.
  x = 320, y = 56;
  s.Print(x, y, Join({{32}, Repeat(8, 21), {19}}));
  s.Print(320, 64, "   G A M E    K E Y S");
  x = 320, y = 64;
  s.Print(x, y, Join({{11}, Repeat(8, 21), {9}}));
  // Key chart corner.
  const std::vector<int> rule = Repeat(29, 7);
  const int rows[][3] = {{25, 27, 22}, {28, 30, 20}, {24, 26, 23}};
  for (int band = 0; band < 3; ++band) {
    x = 50, y = 80 + 24 * band;
    s.Print(x, y, Join({{rows[band][0]}, rule, {rows[band][1]}, rule, {rows[band][2]}}));
    if (band == 2) break;
    x = 50, y = 88 + 24 * band;
    s.Print(x, y,
            Join({{21},
                  Codes(band ? "   A   " : "   Q   "),
                  {21},
                  Codes(band ? "   S   " : "   W   "),
                  {21}}));
    x = 50, y = 96 + 24 * band;
    s.Print(x, y,
            Join({{21},
                  Codes(band ? "IMPULSE" : "PHASERS"),
                  {21},
                  Codes(band ? "ENGINES" : " CLOAK "),
                  {21}}));
  }
  // Logo pieces sit on a grid 16 wide and 8 high: a block letter A.
  const int logo[5][3] = {{15, 14, 16}, {14, 0, 14}, {14, 14, 14}, {14, 0, 14}, {14, 0, 14}};
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 3; ++column)
      if (logo[row][column]) {
        x = 400 + 16 * column, y = 88 + 8 * row;
        s.Print(x, y, std::vector<int>{logo[row][column]});
      }
  const int pieces[] = {14, 15, 16, 17, 18};
  for (int i = 0; i < 5; ++i) {
    x = 480 + 24 * i, y = 104;
    s.Print(x, y, std::vector<int>{pieces[i]});
  }
  return s.AsPicture();
}

bool FontSheet(const std::string& dir) {
  const Strip strip{4, 2, 5, 16};
  Picture probe = FromImage16(data::Font[0], 8, 0, 0, 9, 7);
  const int left = 20, top = 20, across = 16;
  Picture specimen = FontSpecimen();
  int cells = 8 * strip.Height(probe);
  Sheet sheet(left * 2 + across * strip.CellWidth(probe),
              top + 60 + cells + 60 + specimen.height * 5 + 40);
  sheet.Text(left, top, "Font: code, glyph (0..9 wide, 14..18 and 127: 0..15)");
  for (int code = 0; code < 128; ++code) {
    bool wide = (code >= 14 && code <= 18) || code == 127;
    bool sign = code >= 33 && code <= 126;
    Picture p = FromImage16(data::Font[code], 8, sign ? 1 : 0, 0,
                            wide   ? 15
                            : sign ? 8
                                   : 9,
                            sign ? 6 : 7);
    strip.Draw(sheet, left + (code % across) * strip.CellWidth(p),
               top + 60 + (code / across) * strip.Height(p), p, std::to_string(code));
  }
  int y = top + 60 + cells;
  sheet.Text(left, y, "At screen size, pixels 2 x 5:");
  sheet.AsOnScreen(left + 4, y + 50, specimen, 2, 5);
  return sheet.Save(dir + "/font.png");
}

}  // namespace
}  // namespace nd::host

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: novaduel-sheets OUTDIR\n"
                 "writes ships.png, torpedoes.png, fizzle.png, planet.png and font.png\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "novaduel-sheets: cannot make %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  using namespace nd::host;
  bool ok = ShipSheet(dir);
  ok = TorpedoSheet(dir) && ok;
  ok = FizzleSheet(dir) && ok;
  ok = PlanetSheet(dir) && ok;
  ok = FontSheet(dir) && ok;
  return ok ? 0 : 1;
}
