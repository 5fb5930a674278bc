#include "host/desktop/crt_look.hpp"

#include <algorithm>

namespace nd::desktop {

namespace {

const uint8_t* RowBytes(const Picture& p, int y) {
  return p.data() + 8192 * (y % 2) + 80 * (y / 2);
}

// Each channel of the phosphor colour at a level of 0..256.
uint32_t Shade(uint32_t lit, uint32_t level) {
  uint32_t rgb = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t channel = (lit >> shift) & 0xFF;
    rgb |= ((channel * level + 128) >> 8) << shift;
  }
  return rgb;
}

}  // namespace

CrtLevels::CrtLevels()
    : after_(static_cast<size_t>(kWidth * kHeight), 0),
      shown_(static_cast<size_t>(kWidth * kHeight), 0) {}

void CrtLevels::StepRow(const Picture& picture, int y, Span columns) {
  uint16_t* after = &after_[static_cast<size_t>(y * kWidth)];
  uint16_t* shown = &shown_[static_cast<size_t>(y * kWidth)];
  const uint8_t* row = RowBytes(picture, y);
  const uint8_t* above = y > 0 ? RowBytes(picture, y - 1) : nullptr;
  const uint8_t* below = y + 1 < kHeight ? RowBytes(picture, y + 1) : nullptr;
  auto lit = [](const uint8_t* bytes, int x) {
    return bytes && x >= 0 && x < kWidth && (bytes[x >> 3] & (0x80 >> (x & 7)));
  };
  Span changed{kWidth, 0}, fading{kWidth, 0};
  for (int x = columns.first; x < columns.second; ++x) {
    uint16_t level;
    if (lit(row, x)) {
      level = after[x] = kLit;
    } else {
      uint16_t glow = lit(row, x - 1) || lit(row, x + 1) ? kGlowBeside
                      : lit(above, x) || lit(below, x)   ? kGlowAbove
                                                         : 0;
      uint16_t kept = static_cast<uint16_t>((after[x] * kAfterglowKept) >> 8);
      after[x] = kept >= kAfterglowGone ? kept : 0;
      if (after[x]) fading = {std::min(fading.first, x), x + 1};
      level = std::max(glow, after[x]);
    }
    if (shown[x] != level) changed = {std::min(changed.first, x), x + 1};
    shown[x] = level;
  }
  // The columns looked at always take in the row's afterglow, so what fades is all here.
  Span& was = fading_[static_cast<size_t>(y)];
  if (fading.first >= fading.second) fading = {0, 0};
  const bool before = was.first < was.second, now = fading.first < fading.second;
  if (before != now) fadingRows_ += now ? 1 : -1;
  was = fading;
  changed_[static_cast<size_t>(y)] = changed.first < changed.second ? changed : Span{0, 0};
}

namespace {

// The bytes [begin, end) where two rows differ, or {80, 0}.
std::pair<int, int> DifferingBytes(const Picture& a, const Picture& b, int y) {
  const uint8_t *p = RowBytes(a, y), *q = RowBytes(b, y);
  int begin = 0, end = 80;
  while (begin < 80 && p[begin] == q[begin]) ++begin;
  if (begin == 80) return {80, 0};
  while (p[end - 1] == q[end - 1]) --end;
  return {begin, end};
}

}  // namespace

bool CrtLevels::Step(const Picture& picture) {
  bool any = false;
  std::array<std::pair<int, int>, kHeight> bytes;
  for (int y = 0; y < kHeight; ++y)
    bytes[static_cast<size_t>(y)] = DifferingBytes(picture, previous_, y);
  for (int y = 0; y < kHeight; ++y) {
    // A pixel's level follows from it and its four neighbours, and from its own afterglow.
    Span columns = fading_[static_cast<size_t>(y)];
    if (columns.first >= columns.second) columns = {kWidth, 0};
    for (int near = std::max(0, y - 1); near <= std::min(kHeight - 1, y + 1); ++near) {
      const auto [b0, b1] = bytes[static_cast<size_t>(near)];
      if (b0 >= b1) continue;
      columns.first = std::min(columns.first, std::max(0, 8 * b0 - 1));
      columns.second = std::max(columns.second, std::min(kWidth, 8 * b1 + 1));
    }
    if (whole_) columns = {0, kWidth};
    if (columns.first < columns.second) {
      StepRow(picture, y, columns);
    } else {
      changed_[static_cast<size_t>(y)] = {0, 0};
    }
    any |= Changed(y);
  }
  if (whole_) changed_.fill({0, kWidth});
  whole_ = false;
  previous_ = picture;
  return any;
}

std::vector<uint16_t> ScanlineWeights(int height) {
  std::vector<uint16_t> weights(static_cast<size_t>(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    // Where the output row's middle falls in its picture row, -1 (top edge) to 1 (bottom).
    const double at = (y + 0.5) * CrtLevels::kHeight / height;
    const double f = 2 * (at - static_cast<int>(at)) - 1;
    const double dark = 0.55 * f * f * f * f;
    weights[static_cast<size_t>(y)] = static_cast<uint16_t>(256 * (1 - dark) + 0.5);
  }
  return weights;
}

void CrtDrawing::Configure(int w, int h, uint32_t lit,
                           const std::function<uint32_t(uint32_t rgb)>& map) {
  columns_.resize(static_cast<size_t>(w));
  firstColumn_.assign(CrtLevels::kWidth + 1, w);
  for (int x = w - 1; x >= 0; --x) {
    const auto c = static_cast<uint16_t>(int64_t{x} * CrtLevels::kWidth / w);
    columns_[static_cast<size_t>(x)] = c;
    firstColumn_[c] = x;
  }
  for (int c = CrtLevels::kWidth - 1; c >= 0; --c) {  // a column too narrow to be drawn
    firstColumn_[static_cast<size_t>(c)] =
        std::min(firstColumn_[static_cast<size_t>(c)], firstColumn_[static_cast<size_t>(c) + 1]);
  }
  rows_.resize(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    rows_[static_cast<size_t>(y)] = static_cast<uint16_t>(int64_t{y} * CrtLevels::kHeight / h);
  }
  weights_ = ScanlineWeights(h);
  for (uint32_t level = 0; level <= 256; ++level) shades_[level] = map(Shade(lit, level));
}

std::vector<CrtDrawing::Box> CrtDrawing::Draw(const CrtLevels& levels, bool whole, uint32_t* pixels,
                                              int pitch) const {
  std::vector<Box> boxes;
  const int w = static_cast<int>(columns_.size());
  for (size_t y = 0; y < rows_.size(); ++y) {
    const int row = rows_[y];
    if (!whole && !levels.Changed(row)) continue;
    const auto [c0, c1] = whole ? std::make_pair(0, CrtLevels::kWidth) : levels.ChangedColumns(row);
    const int x0 = firstColumn_[static_cast<size_t>(c0)];
    const int x1 = c1 >= CrtLevels::kWidth ? w : firstColumn_[static_cast<size_t>(c1)];
    if (x0 >= x1) continue;
    const int at = static_cast<int>(y);
    // The rows of one picture row share their columns: one box for them all.
    if (!boxes.empty() && boxes.back().y + boxes.back().h == at && boxes.back().x == x0 &&
        boxes.back().w == x1 - x0) {
      ++boxes.back().h;
    } else {
      boxes.push_back({x0, at, x1 - x0, 1});
    }
    const uint16_t* source = levels.Row(row);
    const uint32_t weight = weights_[y];
    auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                            static_cast<ptrdiff_t>(y) * pitch);
    for (int x = x0; x < x1; ++x)
      out[x] = shades_[(source[columns_[static_cast<size_t>(x)]] * weight) >> 8];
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
      line[x] = shades[(source[x] * kSubRows[sub]) >> 8];
    }
  }
}

}  // namespace nd::desktop
