/*
 * Draws the replay bar into a picture and maps clicks on it back to ticks. DrawSeekBar blanks the
 * band, writes the line from SeekBarText, then draws the frame and its filled part; SeekBarTick
 * reverses the mapping over the same columns, so the two must change together.
 */
#include "host/common/seek_bar.hpp"

#include <algorithm>
#include <cstdio>

#include "host/common/message_font.hpp"
#include "machine/costs.hpp"

namespace nd::host {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 200;
constexpr int kTextTop = kSeekBarTop + 2;
constexpr int kBarTop = kTextTop + kGlyphRows + 3;
constexpr int kBarBottom = kHeight - 3;
constexpr const char* kSpeedNames[] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x"};

// The time is cut down to whole hundredths first, so the fields agree: 8345 of them print as
// 1:23.45. Minutes are not wrapped into hours.
std::string Clock(uint64_t time) {
  const uint64_t centis = time * 100 / pc::kPitHz;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%02llu",
                static_cast<unsigned long long>(centis / 6000),
                static_cast<unsigned long long>(centis / 100 % 60),
                static_cast<unsigned long long>(centis % 100));
  return text;
}

void DrawText(ScreenBytes& picture, const std::string& text, int left, int top) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto& glyph = GlyphFor(text[i]);
    const int x0 = left + static_cast<int>(i) * MessageOverlay::kCellWidth;
    for (int r = 0; r < kGlyphRows; ++r) {
      for (int c = 0; c < kGlyphColumns; ++c) {
        // Bit 4 is the leftmost column. Only lit pixels are set, so the band must be blank
        // beforehand.
        if (glyph[static_cast<size_t>(r)] & (0x10 >> c)) {
          SetScreenPixel(picture, x0 + c, top + r, true);
        }
      }
    }
  }
}

}  // namespace

std::string SeekBarText(const SeekBarView& view) {
  std::string text = Clock(view.now) + " / " + Clock(view.end) + "  tick " +
                     std::to_string(view.now / machine::kGameTimerDivisor) + " of " +
                     std::to_string(view.end / machine::kGameTimerDivisor) + "  " +
                     kSpeedNames[std::clamp(view.speed, 0, 5)];
  if (view.paused) text += "  paused";
  return text;
}

void DrawSeekBar(ScreenBytes& picture, const SeekBarView& view) {
  for (int y = kSeekBarTop; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) SetScreenPixel(picture, x, y, false);
  }
  DrawText(picture, SeekBarText(view), kSeekBarLeft, kTextTop);
  const int span = kSeekBarRight - kSeekBarLeft;
  // The product is taken in 128 bits so that a long replay cannot overflow it. With a span of 615,
  // half way gives 307; a zero length counts as fully played, which avoids dividing by zero.
  const int filled =
      view.end ? static_cast<int>(static_cast<unsigned __int128>(std::min(view.now, view.end)) *
                                  static_cast<unsigned>(span) / view.end)
               : span;
  for (int x = kSeekBarLeft; x <= kSeekBarRight; ++x) {
    SetScreenPixel(picture, x, kBarTop, true);
    SetScreenPixel(picture, x, kBarBottom, true);
    for (int y = kBarTop + 1; y < kBarBottom; ++y) {
      const bool edge = x == kSeekBarLeft || x == kSeekBarRight;
      SetScreenPixel(picture, x, y, edge || x - kSeekBarLeft <= filled);
    }
  }
}

std::optional<uint64_t> SeekBarTick(int x, int y, uint64_t end) {
  if (y < kSeekBarTop || y >= kHeight || x < 0 || x >= kWidth) return std::nullopt;
  // Clicks in the side margins count as the nearest end: x = 5 seeks to tick 0, x = 635 to `ticks`
  // itself.
  const int along = std::clamp(x, kSeekBarLeft, kSeekBarRight) - kSeekBarLeft;
  const uint64_t ticks = end / machine::kGameTimerDivisor;
  return ticks * static_cast<uint64_t>(along) / static_cast<uint64_t>(kSeekBarRight - kSeekBarLeft);
}

}  // namespace nd::host
