#pragma once
// The CRT look: dark scanlines between the picture's 200 rows, a soft glow of the phosphor
// around lit pixels and a short afterglow where they were lit. It is the window's alone,
// computed from a copy of the picture as it is shown: the game's picture, its screenshots and
// its recordings never see it.
//
// The brightness of every picture pixel is kept at the picture's own size, and only the rows
// that changed, or still fade, are worked out again and redrawn.
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/desktop/picture.hpp"

namespace nd::desktop {

class CrtLevels {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 200;
  static constexpr uint16_t kLit = 256;
  static constexpr uint16_t kGlowBeside = 84;      // a lit pixel's neighbour on its row
  static constexpr uint16_t kGlowAbove = 44;       // and on the rows above and below
  static constexpr uint16_t kAfterglowKept = 112;  // of 256, from one presented frame to the next
  static constexpr uint16_t kAfterglowGone = 12;   // fainter than this is black

  CrtLevels();
  // The picture presented now: a frame of afterglow passes. Returns whether any level changed.
  bool Step(const Picture& picture);
  // Whether some afterglow is still fading, so that frames must go on being presented.
  bool Fading() const { return fadingRows_ != 0; }
  // Rows whose levels the last step changed, and the bytes' worth of eight columns where: two
  // ships on one row change two short runs of it, not the row between them.
  using Bytes = std::bitset<kWidth / 8>;
  bool Changed(int row) const { return changed_[static_cast<size_t>(row)].any(); }
  const Bytes& ChangedBytes(int row) const { return changed_[static_cast<size_t>(row)]; }
  // 0 (dark) to kLit.
  uint16_t Level(int x, int y) const { return shown_[static_cast<size_t>(y * kWidth + x)]; }
  const uint16_t* Row(int y) const { return &shown_[static_cast<size_t>(y * kWidth)]; }
  // Everything worked out again at the next step: after a resize, or the first time.
  void Invalidate() { whole_ = true; }

 private:
  void StepRow(const Picture& picture, int y, const Bytes& bytes);

  std::vector<uint16_t> after_;  // afterglow, per pixel
  std::vector<uint16_t> shown_;  // what is shown: the brightest of lit, glow and afterglow
  std::array<Bytes, kHeight> changed_{};
  std::array<Bytes, kHeight> fading_{};  // where some afterglow is left
  int fadingRows_ = 0;
  Picture previous_{};
  bool whole_ = true;
};

// How bright each output row of a picture `height` rows high is drawn, 0..256: full in the
// middle of a picture row, darker towards the edge it shares with the next.
std::vector<uint16_t> ScanlineWeights(int height);

// The CPU's way: levels to output pixels, nearest across, scanlines down.
class CrtDrawing {
 public:
  void Configure(int w, int h, uint32_t lit, const std::function<uint32_t(uint32_t rgb)>& map);
  struct Box {
    int x, y, w, h;
  };
  // Draws the output pixels of the picture pixels that changed (all of them when `whole`),
  // into `pixels` at the area's top-left corner; returns the boxes drawn.
  std::vector<Box> Draw(const CrtLevels& levels, bool whole, uint32_t* pixels, int pitch) const;

 private:
  std::vector<uint16_t> columns_;  // picture column of each output column
  std::vector<int> firstColumn_;   // first output column of each picture column, and the end
  std::vector<uint16_t> rows_;     // picture row of each output row
  std::vector<uint16_t> weights_;  // scanline weight of each output row
  std::array<uint32_t, 257> shades_{};
};

// The GPU's way: each picture row as three texture rows, the last dimmed, which the graphics
// processor then scales smoothly to the window.
inline constexpr int kCrtTextureRows = 3;
// The phosphor colour at each level 0..256, as opaque ARGB.
std::array<uint32_t, 257> CrtShades(uint32_t lit);
// The runs of set bytes as columns [begin, end), in order; returns how many.
int ColumnRuns(const CrtLevels::Bytes& bytes, std::array<std::pair<int, int>, 40>& runs);

// Columns [begin, end) of a picture row's three texture rows.
void CrtTextureRow(const CrtLevels& levels, int row, std::pair<int, int> columns,
                   const std::array<uint32_t, 257>& shades, uint32_t* out, int pitch);

}  // namespace nd::desktop
