/*
 * Turns successive 640 by 200 one-bit pictures into brightness levels with glow and afterglow,
 * then into coloured pixels. CrtLevels compares each picture with the one before, recomputes only
 * bytes that may differ or still fade, and records which levels changed. CrtDrawing scales those
 * changes to the output through tables that Configure must build first, while CrtTextureRow
 * expands a row for a graphics processor to scale. The change record covers only the latest Step,
 * so a drawer that misses a step must redraw the whole picture.
 */
#include "host/desktop/crt_look.hpp"

#include <algorithm>

namespace nd::desktop {

namespace {

const uint8_t* RowBytes(const Picture& p, int y) {
  // Even rows lie in the first 8192 bytes and odd rows in the next, 80 bytes each: row 5 starts at
  // 8192 + 80 * 2 = 8352.
  return p.data() + 8192 * (y % 2) + 80 * (y / 2);
}

// Each channel of the phosphor colour at a level of 0..256.
uint32_t Shade(uint32_t lit, uint32_t level) {
  uint32_t rgb = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t channel = (lit >> shift) & 0xFF;
    // Adding 128 rounds to nearest, and level 256 gives the channel back unchanged: (255 * 256 +
    // 128) >> 8 = 255.
    rgb |= ((channel * level + 128) >> 8) << shift;
  }
  return rgb;
}

}  // namespace

CrtLevels::CrtLevels()
    : after_(static_cast<size_t>(kWidth * kHeight), 0),
      shown_(static_cast<size_t>(kWidth * kHeight), 0) {}

// Recomputes the pixels of the marked bytes in one row. Neighbours come from the picture and not
// from stored levels, so the order in which rows are stepped does not matter.
void CrtLevels::StepRow(const Picture& picture, int y, const Bytes& bytes) {
  uint16_t* after = &after_[static_cast<size_t>(y * kWidth)];
  uint16_t* shown = &shown_[static_cast<size_t>(y * kWidth)];
  const uint8_t* row = RowBytes(picture, y);
  const uint8_t* above = y > 0 ? RowBytes(picture, y - 1) : nullptr;
  const uint8_t* below = y + 1 < kHeight ? RowBytes(picture, y + 1) : nullptr;
  auto lit = [](const uint8_t* p, int x) {
    return p && x >= 0 && x < kWidth && (p[x >> 3] & (0x80 >> (x & 7)));
  };
  Bytes changed, fading;
  for (int b = 0; b < kWidth / 8; ++b) {
    if (!bytes[static_cast<size_t>(b)]) continue;
    bool changes = false, fades = false;
    for (int x = 8 * b; x < 8 * b + 8; ++x) {
      uint16_t level;
      if (lit(row, x)) {
        // A lit pixel recharges its afterglow but is not marked as fading: when it goes dark, the
        // picture comparison selects its byte again.
        level = after[x] = kLit;
      } else {
        uint16_t glow = lit(row, x - 1) || lit(row, x + 1) ? kGlowBeside
                        : lit(above, x) || lit(below, x)   ? kGlowAbove
                                                           : 0;
        // Once a pixel goes dark its afterglow runs 112, 49, 21, and then 9, which is below
        // kAfterglowGone and becomes 0. Without that cut-off, faint levels would keep the row
        // fading for longer.
        uint16_t kept = static_cast<uint16_t>((after[x] * kAfterglowKept) >> 8);
        after[x] = kept >= kAfterglowGone ? kept : 0;
        fades |= after[x] != 0;
        level = std::max(glow, after[x]);
      }
      changes |= shown[x] != level;
      shown[x] = level;
    }
    changed[static_cast<size_t>(b)] = changes;
    fading[static_cast<size_t>(b)] = fades;
  }
  // Bytes not looked at had no afterglow, or they would have been.
  Bytes& was = fading_[static_cast<size_t>(y)];
  // The count moves only when a row starts or stops fading, so Fading needs no scan of the rows.
  if (was.any() != fading.any()) fadingRows_ += fading.any() ? 1 : -1;
  was = fading;
  changed_[static_cast<size_t>(y)] = changed;
}

namespace {

// The bytes where two rows differ.
CrtLevels::Bytes DifferingBytes(const Picture& a, const Picture& b, int y) {
  const uint8_t *p = RowBytes(a, y), *q = RowBytes(b, y);
  CrtLevels::Bytes differ;
  if (std::equal(p, p + 80, q)) return differ;
  for (size_t i = 0; i < 80; ++i) differ[i] = p[i] != q[i];
  return differ;
}

}  // namespace

bool CrtLevels::Step(const Picture& picture) {
  bool any = false;
  // All rows are compared before the first is stepped, since each row also needs the differences
  // of the row below it.
  std::array<Bytes, kHeight> differ;
  for (int y = 0; y < kHeight; ++y) {
    differ[static_cast<size_t>(y)] = DifferingBytes(picture, previous_, y);
  }
  Bytes all;
  all.set();
  for (int y = 0; y < kHeight; ++y) {
    // A pixel's level follows from it and its four neighbours, and from its own afterglow:
    // the bytes that changed here or in the rows around, and one byte either side of them.
    Bytes near = differ[static_cast<size_t>(y)];
    if (y > 0) near |= differ[static_cast<size_t>(y - 1)];
    if (y + 1 < kHeight) near |= differ[static_cast<size_t>(y + 1)];
    // The shifts reach over byte edges: a change in byte 10 also selects bytes 9 and 11, whose
    // edge pixels may gain or lose glow.
    Bytes bytes = near | (near << 1) | (near >> 1) | fading_[static_cast<size_t>(y)];
    if (whole_) bytes = all;
    if (bytes.any()) {
      StepRow(picture, y, bytes);
    } else {
      changed_[static_cast<size_t>(y)].reset();
    }
    any |= Changed(y);
  }
  // After Invalidate everything counts as changed, even levels that came out the same, so that it
  // is all redrawn. The return value was gathered before this and still reports real level changes
  // only.
  if (whole_) changed_.fill(all);
  whole_ = false;
  previous_ = picture;
  return any;
}

// Bytes 2, 3 and 7 give the runs {16, 32} and {56, 64}. At least one clear byte separates two
// runs, so 80 bytes can hold no more than 40.
int ColumnRuns(const CrtLevels::Bytes& bytes, std::array<std::pair<int, int>, 40>& runs) {
  int count = 0;
  for (size_t b = 0; b < bytes.size();) {
    if (!bytes[b]) {
      ++b;
      continue;
    }
    size_t end = b;
    while (end < bytes.size() && bytes[end]) ++end;
    runs[static_cast<size_t>(count++)] = {static_cast<int>(8 * b), static_cast<int>(8 * end)};
    b = end;
  }
  return count;
}

std::vector<uint16_t> ScanlineWeights(int height) {
  std::vector<uint16_t> weights(static_cast<size_t>(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    // Where the output row's middle falls in its picture row, -1 (top edge) to 1 (bottom).
    const double at = (y + 0.5) * CrtLevels::kHeight / height;
    const double f = 2 * (at - static_cast<int>(at)) - 1;
    // The fourth power keeps the middle bright and darkens mainly the edges: at height 600 each
    // picture row gets the weights 228, 256, 228. At height 200 every output row falls on a
    // middle, and no scanlines show.
    const double dark = 0.55 * f * f * f * f;
    weights[static_cast<size_t>(y)] = static_cast<uint16_t>(256 * (1 - dark) + 0.5);
  }
  return weights;
}

void CrtDrawing::Configure(int w, int h, uint32_t lit,
                           const std::function<uint32_t(uint32_t rgb)>& map) {
  columns_.resize(static_cast<size_t>(w));
  firstColumn_.assign(CrtLevels::kWidth + 1, w);
  // Going from right to left, the last write to each entry leaves the leftmost output column.
  for (int x = w - 1; x >= 0; --x) {
    const auto c = static_cast<uint16_t>(int64_t{x} * CrtLevels::kWidth / w);
    columns_[static_cast<size_t>(x)] = c;
    firstColumn_[c] = x;
  }
  // At a width of 320, picture column 1 has no output column and takes column 2's start, 1, so a
  // run holding only column 1 is empty.
  for (int c = CrtLevels::kWidth - 1; c >= 0; --c) {  // a column too narrow to be drawn
    firstColumn_[static_cast<size_t>(c)] =
        std::min(firstColumn_[static_cast<size_t>(c)], firstColumn_[static_cast<size_t>(c) + 1]);
  }
  rows_.resize(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    rows_[static_cast<size_t>(y)] = static_cast<uint16_t>(int64_t{y} * CrtLevels::kHeight / h);
  }
  weights_ = ScanlineWeights(h);
  // The map runs once for each of the 257 levels here, not once for each pixel drawn.
  for (uint32_t level = 0; level <= 256; ++level) shades_[level] = map(Shade(lit, level));
}

// Unless whole is set, pixels outside the changed runs are left untouched, so the buffer must
// still hold the previous drawing.
std::vector<CrtDrawing::Box> CrtDrawing::Draw(const CrtLevels& levels, bool whole, uint32_t* pixels,
                                              int pitch) const {
  std::vector<Box> boxes;
  const int w = static_cast<int>(columns_.size());
  std::array<std::pair<int, int>, 40> runs;
  for (size_t y = 0; y < rows_.size();) {
    const int row = rows_[y];
    // The output rows of one picture row: the same columns, each at its scanline's weight.
    size_t end = y;
    while (end < rows_.size() && rows_[end] == row) ++end;
    int count = 0;
    if (whole) {
      runs[0] = {0, CrtLevels::kWidth};
      count = 1;
    } else if (levels.Changed(row)) {
      count = ColumnRuns(levels.ChangedBytes(row), runs);
    }
    const uint16_t* source = levels.Row(row);
    for (int r = 0; r < count; ++r) {
      const int x0 = firstColumn_[static_cast<size_t>(runs[static_cast<size_t>(r)].first)];
      const int c1 = runs[static_cast<size_t>(r)].second;
      const int x1 = c1 >= CrtLevels::kWidth ? w : firstColumn_[static_cast<size_t>(c1)];
      if (x0 >= x1) continue;
      const int top = static_cast<int>(y), height = static_cast<int>(end - y);
      // The search starts from the back, where the boxes of the row above are. Only a box that
      // touches this row and has exactly the same columns grows.
      auto above = std::find_if(boxes.rbegin(), boxes.rend(), [&](const Box& b) {
        return b.y + b.h == top && b.x == x0 && b.w == x1 - x0;
      });
      if (above != boxes.rend()) {
        above->h += height;  // the same columns as the row above: one box
      } else {
        boxes.push_back({x0, top, x1 - x0, height});
      }
      for (size_t line = y; line < end; ++line) {
        const uint32_t weight = weights_[line];
        // The pitch counts bytes, not pixels, hence the step through a byte pointer.
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                                static_cast<ptrdiff_t>(line) * pitch);
        for (int x = x0; x < x1; ++x) {
          // Level and weight are both at most 256, so the index is too, the last entry of the
          // table.
          out[x] = shades_[(source[columns_[static_cast<size_t>(x)]] * weight) >> 8];
        }
      }
    }
    y = end;
  }
  return boxes;
}

std::array<uint32_t, 257> CrtShades(uint32_t lit) {
  std::array<uint32_t, 257> shades{};
  for (uint32_t level = 0; level <= 256; ++level) shades[level] = 0xFF000000u | Shade(lit, level);
  return shades;
}

void CrtTextureRow(const CrtLevels& levels, int row, std::pair<int, int> columns,
                   const std::array<uint32_t, 257>& shades, uint32_t* out, int pitch) {
  // Full, nearly full, then dimmed: smoothed by the graphics processor into a scanline.
  static constexpr uint16_t kSubRows[kCrtTextureRows] = {256, 240, 110};
  const uint16_t* source = levels.Row(row);
  for (int sub = 0; sub < kCrtTextureRows; ++sub) {
    auto* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                             static_cast<ptrdiff_t>(sub) * pitch);
    for (int x = columns.first; x < columns.second; ++x) {
      // Dimming picks a lower shade: a lit pixel uses entries 256, 240 and 110 on its three rows.
      line[x] = shades[(source[x] * kSubRows[sub]) >> 8];
    }
  }
}

}  // namespace nd::desktop
