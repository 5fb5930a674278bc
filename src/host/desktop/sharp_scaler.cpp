#include "host/desktop/sharp_scaler.hpp"

#include <algorithm>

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

Changes Compare(const Picture& now, const Picture& before) {
  Changes changes{};
  for (int y = 0; y < 200; ++y) {
    const uint8_t* a = &now[RowOffset(y)];
    const uint8_t* b = &before[RowOffset(y)];
    int begin = 0, end = 80;
    while (begin < end && a[begin] == b[begin]) ++begin;
    while (end > begin && a[end - 1] == b[end - 1]) --end;
    changes[y] = {begin, end};
  }
  return changes;
}

Changes Everything() {
  Changes changes;
  changes.fill({0, 80});
  return changes;
}

void SharpScaler::Configure(int w, int h, uint32_t lit,
                            const std::function<uint32_t(uint32_t rgb)>& map) {
  columns_ = SharpTaps(640, w);
  rows_ = SharpTaps(200, h);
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
  const int width = Width();
  auto bit = [](const uint8_t* row, int x) -> uint32_t {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  };
  // One source row's level at an output column: 0 or 256, or a blend where the column
  // straddles two source pixels.
  auto level = [&bit](const uint8_t* row, const Tap& c) -> uint32_t {
    if (!c.weight) return bit(row, c.first) << 8;
    return bit(row, c.first) * (256u - c.weight) + bit(row, c.second) * c.weight;
  };
  for (int y = 0; y < Height(); ++y) {
    const Tap& r = rows_[y];
    const ByteSpan& s0 = changes[r.first];
    const ByteSpan& s1 = changes[r.second];
    int begin = 80, end = 0;
    if (s0.begin < s0.end) begin = std::min(begin, s0.begin), end = std::max(end, s0.end);
    if (r.weight && s1.begin < s1.end)
      begin = std::min(begin, s1.begin), end = std::max(end, s1.end);
    if (begin >= end) continue;
    // The first column at or past the changed bytes may still blend in the last of them.
    int x0 = columnAt_[begin];
    int x1 = std::min(width, columnAt_[end] + 1);
    auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* top = &picture[RowOffset(r.first)];
    const uint8_t* bottom = &picture[RowOffset(r.second)];
    if (!r.weight) {
      for (int x = x0; x < x1; ++x) out[x] = shades_[level(top, columns_[x])];
    } else {
      const uint32_t w = r.weight;
      for (int x = x0; x < x1; ++x) {
        const Tap& c = columns_[x];
        out[x] = shades_[(level(top, c) * (256 - w) + level(bottom, c) * w) >> 8];
      }
    }
    Box box{x0, y, x1 - x0, 1};
    if (!boxes.empty() && boxes.back().y + boxes.back().h == y && boxes.back().x == box.x &&
        boxes.back().w == box.w) {
      ++boxes.back().h;
    } else {
      boxes.push_back(box);
    }
  }
  return boxes;
}

}  // namespace nd::desktop
