#pragma once
// Sharp scaling done on the CPU, for displays without a graphics processor: the same result
// as whole-number nearest-neighbour to an intermediate size followed by linear filtering to the
// output, computed in one step, and only where the source changed.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/desktop/picture.hpp"

namespace nd::desktop {

// One output pixel's two neighbours in the source along one axis, and the weight (0..256) of
// the second.
struct Tap {
  uint16_t first;
  uint16_t second;
  uint16_t weight;
};

// The taps of every output pixel for `source` pixels shown across `output`.
std::vector<Tap> SharpTaps(int source, int output);

// Bytes [begin, end) of a source row's 80.
struct ByteSpan {
  int begin = 0;
  int end = 0;
};

// What changed in one source row: up to kMaxSpans runs of bytes, in order and apart. Two ships
// on one row change a few bytes each, and the row between them stays as it was.
inline constexpr int kMaxSpans = 4;
struct RowChanges {
  int count = 0;
  std::array<ByteSpan, kMaxSpans> spans{};
};
using Changes = std::array<RowChanges, 200>;

// The bytes that differ between two pictures, row by row. Runs closer together than kJoinGap
// unchanged bytes are joined: drawing a few more pixels costs less than another rectangle.
inline constexpr int kJoinGap = 4;
Changes Compare(const Picture& now, const Picture& before);
bool Unchanged(const Changes& changes);
// Every byte of every row.
Changes Everything();

// A rectangle of output pixels.
struct Box {
  int x, y, w, h;
};

class SharpScaler {
 public:
  // The picture drawn into a w x h area; `lit` is the phosphor colour (0xRRGGBB) and `map`
  // turns a colour into the output's pixel value.
  void Configure(int w, int h, uint32_t lit, const std::function<uint32_t(uint32_t rgb)>& map);

  // Draws the output pixels that depend on the changed source bytes into `pixels` (32 bits
  // each, `pitch` bytes per row, the area's top-left corner). Returns the boxes drawn.
  std::vector<Box> Draw(const Picture& picture, const Changes& changes, uint32_t* pixels,
                        int pitch) const;

  int Width() const { return static_cast<int>(columns_.size()); }
  int Height() const { return static_cast<int>(rows_.size()); }

 private:
  // The output columns an output row must draw: where the changed bytes of the source rows it
  // reads are seen, in order, overlapping ones joined.
  struct Columns {
    int count = 0;
    std::array<std::pair<int, int>, 2 * kMaxSpans> runs{};
  };
  Columns ColumnsToDraw(const RowChanges& a, const RowChanges* b) const;
  void DrawRun(uint32_t* out, int x0, int x1, const uint8_t* top, const uint8_t* bottom,
               uint32_t weight) const;
  void DrawBytes(uint32_t* out, int b0, int b1, const uint8_t* top, const uint8_t* bottom,
                 uint32_t weight) const;
  void DrawColumns(uint32_t* out, int x0, int x1, const uint8_t* top, const uint8_t* bottom,
                   uint32_t weight) const;

  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::array<int, 81> columnAt_{};  // first output column that reads byte b (or later)
  int whole_ = 0;  // output columns per source pixel where that is a whole number, else 0
  std::array<uint32_t, 257> shades_{};  // colour for each level 0..256
};

}  // namespace nd::desktop
