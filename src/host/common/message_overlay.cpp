/*
 * Keeps a lasting status line and a timed message, and paints them onto a picture the caller
 * supplies. Show, SetStatus and Expire change the text and raise the version under one mutex,
 * which the readers take too, so calls may come from different threads.
 */
#include "host/common/message_overlay.hpp"

#include <algorithm>

#include "host/common/message_font.hpp"

namespace nd::host {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 200;

// Clears a centred band with one blank cell at each end, then lights the glyph pixels. Three
// characters make a band 30 pixels wide starting at x 305, with text from 311. Text past 104
// characters is cut, which keeps the band at 636 pixels at most.
void DrawLine(ScreenBytes& picture, const std::string& utf8, int top) {
  const std::string text = GlyphText(utf8);
  const int shown = std::min<int>(static_cast<int>(text.size()), MessageOverlay::kColumns);
  const int width = (shown + 2) * MessageOverlay::kCellWidth;
  const int left = (kWidth - width) / 2;
  for (int y = top; y < top + MessageOverlay::kCellHeight; ++y) {
    for (int x = left; x < left + width; ++x) SetScreenPixel(picture, x, y, false);
  }
  for (int i = 0; i < shown; ++i) {
    const auto& glyph = GlyphFor(text[static_cast<size_t>(i)]);
    const int x0 = left + (i + 1) * MessageOverlay::kCellWidth;
    for (int r = 0; r < kGlyphRows; ++r) {
      for (int c = 0; c < kGlyphColumns; ++c) {
        if (glyph[static_cast<size_t>(r)] & (0x10 >> c))
          SetScreenPixel(picture, x0 + c, top + 1 + r, true);
      }
    }
  }
}

}  // namespace

void SetScreenPixel(ScreenBytes& picture, int x, int y, bool lit) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  // Even rows fill the first bank and odd rows the one at 8192: pixel (9, 3) is in byte 8192 + 80
  // + 1 = 8273, mask 0x40.
  uint8_t& byte = picture[static_cast<size_t>(8192 * (y % 2) + 80 * (y / 2) + x / 8)];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  byte = lit ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void MessageOverlay::Show(std::string text, int64_t now) {
  std::lock_guard lock(mutex_);
  // Seven quick F9s are one message that changes, not seven stacked: the newest says it all.
  lines_.clear();
  lines_.push_back({std::move(text), now + kShowNs});
  ++version_;
}

void MessageOverlay::SetStatus(std::string text) {
  std::lock_guard lock(mutex_);
  // Setting the same text again leaves the version alone, so it asks for no new presentation.
  if (text == status_) return;
  status_ = std::move(text);
  ++version_;
}

// A line goes once `now` reaches its end time. The status line has none and stays.
bool MessageOverlay::Expire(int64_t now) {
  std::lock_guard lock(mutex_);
  const size_t before = lines_.size();
  std::erase_if(lines_, [now](const Line& l) { return l.until <= now; });
  if (lines_.size() == before) return false;
  ++version_;
  return true;
}

bool MessageOverlay::Empty() const {
  std::lock_guard lock(mutex_);
  return lines_.empty() && status_.empty();
}

uint64_t MessageOverlay::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

// Looks at no clock: a message is drawn until Expire removes it. With a status line at row 2, the
// message starts at row 13.
void MessageOverlay::DrawOver(ScreenBytes& picture) const {
  std::lock_guard lock(mutex_);
  // At the top, where neither the menu bar nor the status bars are; newest lowest.
  int top = 2;
  if (!status_.empty()) {
    DrawLine(picture, status_, top);
    top += kCellHeight;
  }
  for (const Line& line : lines_) {
    DrawLine(picture, line.text, top);
    top += kCellHeight;
  }
}

}  // namespace nd::host
