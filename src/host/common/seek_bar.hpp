#pragma once
// The replay player's bar: the time, the tick and the whole length over a band at the bottom of
// a copy of the picture, with the stretch played so far as a filled bar that a click seeks
// along. Like the messages it is the host's own and never reaches the game's video memory.
#include <cstdint>
#include <optional>
#include <string>

#include "host/common/message_overlay.hpp"

namespace nd::host {

struct SeekBarView {
  uint64_t now = 0;  // PIT cycles
  uint64_t end = 0;
  bool paused = false;
  int speed = 2;  // 0..5: 1/4, 1/2, 1, 2, 4 and 8 times
};

inline constexpr int kSeekBarTop = 178;  // the band's first row; it reaches the bottom
// The filled bar's columns, inclusive: where a click seeks from the start to the end.
inline constexpr int kSeekBarLeft = 12;
inline constexpr int kSeekBarRight = 627;

// "1:23.45 / 5:00.00  tick 6100 of 21900  2x  paused"
std::string SeekBarText(const SeekBarView& view);
void DrawSeekBar(ScreenBytes& picture, const SeekBarView& view);
// The tick a click at (x, y) of the 640 x 200 picture seeks to, when it falls on the band.
std::optional<uint64_t> SeekBarTick(int x, int y, uint64_t end);

}  // namespace nd::host
