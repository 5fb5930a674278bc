// The window's drawing on the processor: what whole-number scaling must give pixel for pixel,
// and that drawing only what changed ends in the same output as drawing everything afresh.
#include "host/desktop/sharp_scaler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace nd::desktop {
namespace {

// The filler differs from both the lit colour and the dark 0, so a pixel that still holds it was
// not written.
constexpr uint32_t kLit = 0x33FF66;
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Even rows lie in the first 8192-byte bank and odd rows in the second, 80 bytes each. Row 7
// starts at 8192 + 80 * 3 = 8432.
int RowOffset(int y) {
  return 8192 * (y % 2) + 80 * (y / 2);
}

// The highest bit of a byte is its leftmost pixel, so x = 9 is bit 6 of the row's second byte.
bool SourceBit(const Picture& p, int x, int y) {
  return (p[RowOffset(y) + x / 8] >> (7 - x % 8)) & 1;
}

// A fixed seed gives the same picture on every run. Only the 200 visible rows are filled; the
// bytes behind each bank's rows stay zero.
Picture RandomPicture(uint32_t seed) {
  std::mt19937 random(seed);
  Picture p{};
  for (int y = 0; y < 200; ++y) {
    for (int b = 0; b < 80; ++b) p[RowOffset(y) + b] = static_cast<uint8_t>(random());
  }
  return p;
}

// Keeps a pixel buffer together with the scaler configured for its size, so that successive calls
// to Draw build on what the earlier ones left in the buffer.
struct Output {
  int w, h;
  std::vector<uint32_t> pixels;
  SharpScaler scaler;

  Output(int width, int height) : w(width), h(height), pixels(size_t(width) * height, kUntouched) {
    // The colour conversion hands the value back unchanged, which lets the tests compare pixels
    // with kLit directly.
    scaler.Configure(w, h, kLit, [](uint32_t rgb) { return rgb; });
  }
  std::vector<Box> Draw(const Picture& p, const Changes& c) {
    // The row pitch is given in bytes, four for each pixel.
    return scaler.Draw(p, c, pixels.data(), w * 4);
  }
  uint32_t At(int x, int y) const { return pixels[size_t(y) * w + x]; }
};

TEST(SharpScaler, WholeMultiplesShowEverySourcePixelAsASolidBlock) {
  const Picture p = RandomPicture(1);
  // Unequal factors such as 2 by 5 would expose a mix-up of the two axes.
  for (auto [sx, sy] : {std::pair{1, 1}, {2, 2}, {2, 5}, {3, 4}}) {
    Output out(640 * sx, 200 * sy);
    out.Draw(p, Everything());
    int wrong = 0;
    for (int y = 0; y < out.h; ++y) {
      for (int x = 0; x < out.w; ++x) {
        uint32_t want = SourceBit(p, x / sx, y / sy) ? kLit : 0;
        wrong += out.At(x, y) != want;
      }
    }
    EXPECT_EQ(wrong, 0) << "scale " << sx << " x " << sy;
  }
}

// Only some bytes of some rows change between two pictures, as when a ship moves.
TEST(SharpScaler, DrawingTheChangesEndsLikeDrawingEverything) {
  const Picture before = RandomPicture(2);
  Picture after = before;
  std::mt19937 random(3);
  for (int i = 0; i < 60; ++i) {
    int y = static_cast<int>(random() % 200), b = static_cast<int>(random() % 80);
    // The | 1 keeps the mask from being zero, so each xor really alters its byte.
    after[RowOffset(y) + b] ^= static_cast<uint8_t>(random() | 1);
  }
  after[RowOffset(199) + 79] ^= 0x01;  // the last pixel of the last row
  const Changes changes = Compare(after, before);
  for (auto [w, h] : {std::pair{640, 200}, {1280, 960}, {1000, 700}, {333, 250}, {1707, 1280}}) {
    Output changed(w, h);
    // The old picture must be drawn in full first, since the second Draw only repaints what the
    // changes reach.
    changed.Draw(before, Everything());
    const std::vector<Box> boxes = changed.Draw(after, changes);
    Output fresh(w, h);
    fresh.Draw(after, Everything());
    EXPECT_EQ(changed.pixels, fresh.pixels) << w << " x " << h;

    // Every output pixel that differs from the old picture's lies in a box reported drawn.
    Output old(w, h);
    old.Draw(before, Everything());
    std::vector<bool> covered(size_t(w) * h);
    for (const Box& b : boxes) {
      for (int y = b.y; y < b.y + b.h; ++y) {
        for (int x = b.x; x < b.x + b.w; ++x) covered[size_t(y) * w + x] = true;
      }
    }
    int uncovered = 0;
    for (size_t i = 0; i < covered.size(); ++i) {
      // A box may cover more than what changed; only a differing pixel outside all boxes counts as
      // an error.
      uncovered += !covered[i] && old.pixels[i] != fresh.pixels[i];
    }
    EXPECT_EQ(uncovered, 0) << w << " x " << h;
  }
}

TEST(SharpScaler, RowsThatReadNoChangedByteAreLeftAlone) {
  const Picture before{};
  Picture after = before;
  after[RowOffset(100) + 40] = 0xFF;
  Output out(1280, 960);
  // No full drawing comes first, so the buffer still holds the filler and every write shows.
  out.Draw(after, Compare(after, before));
  const std::vector<Tap> rows = SharpTaps(200, 960);
  for (int y = 0; y < out.h; ++y) {
    int touched = 0;
    for (int x = 0; x < out.w; ++x) touched += out.At(x, y) != kUntouched;
    const Tap& r = rows[y];
    // An output row blends two source rows, but the second has a share only when the weight is not
    // zero. A row that merely names row 100 as its second must stay untouched.
    bool reads = r.first == 100 || (r.weight && r.second == 100);
    // Byte 40 is source columns 320..327: 16 output columns at twice the width.
    EXPECT_EQ(touched > 0, reads) << "row " << y;
    if (reads) {
      EXPECT_GE(touched, 16) << "row " << y;
      EXPECT_LE(touched, 18) << "row " << y;
    }
  }
}

// Only the first count entries of spans are valid, so the rest are left out of the comparison.
std::vector<std::pair<int, int>> Spans(const RowChanges& r) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < r.count; ++i) out.emplace_back(r.spans[i].begin, r.spans[i].end);
  return out;
}

// Each case changes some bytes of row 7 and lists the runs of bytes expected.
TEST(SharpScaler, ComparingFindsTheRunsOfChangedBytes) {
  using Runs = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    std::vector<int> bytes;
    Runs runs;
  };
  // Runs are half-open. Bytes 10 and 10 + kJoinGap have kJoinGap - 1 unchanged bytes between them
  // and merge; one more unchanged byte keeps them apart. At most four runs are kept, so in the
  // last case the run from 30 stretches to 51 to take in bytes 40 and 50.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one byte", {5}, {{5, 6}}},
      {"first and last", {0, 79}, {{0, 1}, {79, 80}}},
      {"a run", {10, 11, 12}, {{10, 13}}},
      {"closer than the gap: joined", {10, 10 + kJoinGap}, {{10, 11 + kJoinGap}}},
      {"as far as the gap: apart", {10, 11 + kJoinGap}, {{10, 11}, {11 + kJoinGap, 12 + kJoinGap}}},
      {"two ships", {3, 4, 70, 71}, {{3, 5}, {70, 72}}},
      {"more runs than kept: the last takes the rest",
       {0, 10, 20, 30, 40, 50},
       {{0, 1}, {10, 11}, {20, 21}, {30, 51}}},
  };
  for (const Case& c : cases) {
    Picture a{}, b{};
    for (int x : c.bytes) b[RowOffset(7) + x] = 0x80;
    const Changes changes = Compare(b, a);
    EXPECT_EQ(Spans(changes[7]), c.runs) << c.what;
    // The rows on either side must report nothing, so a change is not credited to a neighbour.
    EXPECT_EQ(changes[6].count + changes[8].count, 0) << c.what;
    EXPECT_EQ(Unchanged(changes), c.bytes.empty()) << c.what;
  }
}

}  // namespace
}  // namespace nd::desktop
