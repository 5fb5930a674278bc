#pragma once
// Sharp scaling done on the CPU, for displays without a graphics processor: the same result
// as whole-number nearest-neighbour to an intermediate size followed by linear filtering to the
// output, computed in one step, and only where the source changed.
#include <array>
#include <cstdint>
#include <functional>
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

// What changed in one source row: bytes [begin, end) of its 80; empty when nothing did.
struct ByteSpan {
  int begin = 0;
  int end = 0;
};
using Changes = std::array<ByteSpan, 200>;

// The bytes that differ between two pictures, row by row.
Changes Compare(const Picture& now, const Picture& before);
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
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::array<int, 81> columnAt_{};      // first output column that reads byte b (or later)
  std::array<uint32_t, 257> shades_{};  // colour for each level 0..256
};

}  // namespace nd::desktop
