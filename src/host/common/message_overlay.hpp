#pragma once
// Short notes from the host (a screenshot saved, the volume, a pad plugged in) laid over a
// copy of the picture for a couple of seconds. They never reach the emulated video memory, so
// the game, its replays and its screenshots know nothing of them.
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "pc/pc.hpp"

namespace nd::host {

using ScreenBytes = std::array<uint8_t, pc::kVideoBytes>;

class MessageOverlay {
 public:
  static constexpr int64_t kShowNs = 2'000'000'000;
  static constexpr int kMaxLines = 1;  // below the status line: a new message takes the place
  static constexpr int kCellWidth = 6;
  static constexpr int kCellHeight = 11;
  static constexpr int kColumns = 640 / kCellWidth - 2;

  // Any thread. `now` is a steady-clock reading in nanoseconds. A new message takes the place
  // of the one showing; the status line stays above it.
  void Show(std::string text, int64_t now);
  // A line that stays, above the others, until it is replaced or cleared with an empty one:
  // the state of a connection while it needs watching.
  void SetStatus(std::string text);
  // Drops what has expired by `now`; true when that changed what is shown.
  bool Expire(int64_t now);
  bool Empty() const;
  // Draws the messages shown at `now` over `picture`: lit text on a cleared band, so it reads
  // over anything the game draws.
  void DrawOver(ScreenBytes& picture) const;
  // Bumps whenever the lines change, so the window knows to present again.
  uint64_t Version() const;

 private:
  struct Line {
    std::string text;
    int64_t until;
  };
  mutable std::mutex mutex_;
  std::deque<Line> lines_;
  std::string status_;
  uint64_t version_ = 0;
};

// One pixel of the 640 x 200 picture in the adapter's interleaved layout.
void SetScreenPixel(ScreenBytes& picture, int x, int y, bool lit);

}  // namespace nd::host
