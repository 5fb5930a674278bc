#include "host/desktop/sharp_scaler.hpp"

#include <algorithm>
#include <cstring>

namespace nd::desktop {

namespace {

int RowOffset(int y) {
  return 8192 * (y % 2) + 80 * (y / 2);
}

}  // namespace

std::vector<Tap> SharpTaps(int source, int output) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(output, 0)));
  if (output <= 0 || source <= 0) return taps;
  const int64_t k = std::max<int64_t>(1, (output + source - 1) / source);  // whole-number step
  const int64_t inter = source * k;
  for (int j = 0; j < output; ++j) {
    // Centre of output pixel j in intermediate pixels, in 1/256ths, minus half a pixel.
    int64_t u = ((2 * j + 1) * inter * 256) / (2 * int64_t{output}) - 128;
    u = std::clamp<int64_t>(u, 0, (inter - 1) * 256);
    int64_t i0 = u / 256;
    int64_t i1 = std::min(i0 + 1, inter - 1);
    auto first = static_cast<uint16_t>(i0 / k);
    auto second = static_cast<uint16_t>(i1 / k);
    auto weight = static_cast<uint16_t>(first == second ? 0 : u % 256);
    taps[j] = {first, second, weight};
  }
  return taps;
}

namespace {

// Byte x of a row has changed: it joins the last run when close enough, or starts one.
void AddChanged(RowChanges& row, int x) {
  ByteSpan* last = row.count ? &row.spans[row.count - 1] : nullptr;
  if (last && (x - last->end < kJoinGap || row.count == kMaxSpans)) {
    last->end = x + 1;
  } else {
    row.spans[row.count++] = {x, x + 1};
  }
}

}  // namespace

// Eight bytes at a time: most of a row is as it was.
Changes Compare(const Picture& now, const Picture& before) {
  Changes changes{};
  for (int y = 0; y < 200; ++y) {
    const uint8_t* a = &now[RowOffset(y)];
    const uint8_t* b = &before[RowOffset(y)];
    for (int w = 0; w < 80; w += 8) {
      uint64_t wa, wb;
      std::memcpy(&wa, a + w, 8);
      std::memcpy(&wb, b + w, 8);
      if (wa == wb) continue;
      for (int x = w; x < w + 8; ++x) {
        if (a[x] != b[x]) AddChanged(changes[y], x);
      }
    }
  }
  return changes;
}

Changes Everything() {
  Changes changes;
  changes.fill({1, {ByteSpan{0, 80}}});
  return changes;
}

bool Unchanged(const Changes& changes) {
  return std::all_of(changes.begin(), changes.end(), [](const RowChanges& r) { return !r.count; });
}

void SharpScaler::Configure(int w, int h, uint32_t lit,
                            const std::function<uint32_t(uint32_t rgb)>& map) {
  columns_ = SharpTaps(640, w);
  rows_ = SharpTaps(200, h);
  whole_ = w % 640 == 0 ? w / 640 : 0;
  // Output columns read source pixels in order, so the columns that read a byte are a run.
  for (int b = 0; b <= 80; ++b) {
    auto it = std::find_if(columns_.begin(), columns_.end(),
                           [b](const Tap& t) { return t.second >= 8 * b; });
    columnAt_[b] = static_cast<int>(it - columns_.begin());
  }
  for (uint32_t level = 0; level <= 256; ++level) {
    uint32_t rgb = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t channel = (lit >> shift) & 0xFF;
      rgb |= ((channel * level + 128) >> 8) << shift;
    }
    shades_[level] = map(rgb);
  }
}

std::vector<Box> SharpScaler::Draw(const Picture& picture, const Changes& changes, uint32_t* pixels,
                                   int pitch) const {
  std::vector<Box> boxes;
  // Output rows that read one source row alone are alike; the first of them is copied.
  const uint32_t* alike = nullptr;
  int alikeSource = -1;
  // The boxes that reached the row above, which a run of this row in the same columns extends.
  std::vector<size_t> above, reaching;
  for (int y = 0; y < Height(); ++y) {
    const Tap& r = rows_[y];
    const RowChanges& a = changes[r.first];
    const RowChanges* b = r.weight ? &changes[r.second] : nullptr;
    reaching.clear();
    if (!a.count && (!b || !b->count)) {  // most rows, most of the time
      above.clear();
      continue;
    }
    const Columns columns = ColumnsToDraw(a, b);
    auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch);
    const bool copy = !r.weight && r.first == alikeSource;
    for (int i = 0; i < columns.count; ++i) {
      const int x0 = columns.runs[i].first, x1 = columns.runs[i].second;
      if (copy) {
        std::copy(alike + x0, alike + x1, out + x0);
      } else {
        DrawRun(out, x0, x1, &picture[RowOffset(r.first)], &picture[RowOffset(r.second)], r.weight);
      }
      auto same = std::find_if(above.begin(), above.end(),
                               [&](size_t b) { return boxes[b].x == x0 && boxes[b].w == x1 - x0; });
      if (same != above.end()) {
        ++boxes[*same].h;
        reaching.push_back(*same);
      } else {
        reaching.push_back(boxes.size());
        boxes.push_back({x0, y, x1 - x0, 1});
      }
    }
    if (!r.weight && !copy) {
      alike = out;
      alikeSource = r.first;
    }
    above.swap(reaching);
  }
  return boxes;
}

// Output columns [x0, x1) of one row, which shows source row `top` blended with `bottom` by
// `weight`.
void SharpScaler::DrawRun(uint32_t* out, int x0, int x1, const uint8_t* top, const uint8_t* bottom,
                          uint32_t weight) const {
  if (whole_) {
    // Where every source pixel is `whole_` output columns wide, whole bytes go pixel by pixel.
    const int span = 8 * whole_;
    const int b0 = (x0 + span - 1) / span, b1 = x1 / span;
    if (b0 < b1) {
      DrawColumns(out, x0, b0 * span, top, bottom, weight);
      DrawBytes(out + b0 * span, b0, b1, top, bottom, weight);
      DrawColumns(out, b1 * span, x1, top, bottom, weight);
      return;
    }
  }
  DrawColumns(out, x0, x1, top, bottom, weight);
}

void SharpScaler::DrawBytes(uint32_t* out, int b0, int b1, const uint8_t* top,
                            const uint8_t* bottom, uint32_t weight) const {
  // A source pixel lit above and below, above only, below only, or neither.
  const uint32_t colours[4] = {shades_[0], shades_[weight], shades_[256 - weight], shades_[256]};
  for (int b = b0; b < b1; ++b) {
    const uint32_t bits = top[b], under = weight ? bottom[b] : bits;
    for (int i = 7; i >= 0; --i) {
      const uint32_t colour = colours[((bits >> i) & 1) * 2 + ((under >> i) & 1)];
      for (int k = 0; k < whole_; ++k) *out++ = colour;
    }
  }
}

void SharpScaler::DrawColumns(uint32_t* out, int x0, int x1, const uint8_t* top,
                              const uint8_t* bottom, uint32_t weight) const {
  auto bit = [](const uint8_t* row, int x) -> uint32_t {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  };
  // One source row's level at an output column: 0 or 256, or a blend where the column
  // straddles two source pixels.
  auto level = [&bit](const uint8_t* row, const Tap& c) -> uint32_t {
    if (!c.weight) return bit(row, c.first) << 8;
    return bit(row, c.first) * (256u - c.weight) + bit(row, c.second) * c.weight;
  };
  if (!weight) {
    for (int x = x0; x < x1; ++x) out[x] = shades_[level(top, columns_[x])];
    return;
  }
  for (int x = x0; x < x1; ++x) {
    const Tap& c = columns_[x];
    out[x] = shades_[(level(top, c) * (256 - weight) + level(bottom, c) * weight) >> 8];
  }
}

SharpScaler::Columns SharpScaler::ColumnsToDraw(const RowChanges& a, const RowChanges* b) const {
  // Both rows' runs are in order already: merged, they stay so.
  std::array<ByteSpan, 2 * kMaxSpans> spans;
  const int nb = b ? b->count : 0;
  const auto byBegin = [](const ByteSpan& l, const ByteSpan& r) { return l.begin < r.begin; };
  const int n = static_cast<int>(
      std::merge(a.spans.begin(), a.spans.begin() + a.count, b ? b->spans.begin() : a.spans.end(),
                 b ? b->spans.begin() + nb : a.spans.end(), spans.begin(), byBegin) -
      spans.begin());
  Columns columns;
  for (int i = 0; i < n; ++i) {
    // The first column at or past the changed bytes may still blend in the last of them.
    int x0 = columnAt_[spans[i].begin];
    int x1 = std::min(Width(), columnAt_[spans[i].end] + 1);
    if (columns.count && x0 <= columns.runs[columns.count - 1].second) {
      columns.runs[columns.count - 1].second = std::max(columns.runs[columns.count - 1].second, x1);
    } else if (x0 < x1) {
      columns.runs[columns.count++] = {x0, x1};
    }
  }
  return columns;
}

}  // namespace nd::desktop
