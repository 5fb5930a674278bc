#pragma once
// How big the window opens: whole multiples of the picture's base size, never larger than the
// desktop can show, never smaller than a useful minimum. No SDL here, so it can be tested.
#include <cstdint>
#include <string>

namespace nd::desktop {

inline constexpr int kBaseWidth = 640;
// Room a window manager's title bar takes above the window's own pixels.
inline constexpr int kTitleBarAllowance = 32;
inline constexpr int kMinWindowWidth = 320;
inline constexpr int kMinWindowHeight = 240;

// The window at scale 1: 640 x 480 with the monitor's 4:3 shape, 640 x 200 with square pixels.
constexpr int BaseHeight(bool aspect) {
  return aspect ? 480 : 200;
}

// The largest scale whose window, with its title bar, fits a usable desktop area; at least 1.
constexpr int LargestScale(int usableWidth, int usableHeight, bool aspect) {
  int byWidth = usableWidth / kBaseWidth;
  int byHeight = (usableHeight - kTitleBarAllowance) / BaseHeight(aspect);
  int scale = byWidth < byHeight ? byWidth : byHeight;
  return scale < 1 ? 1 : scale;
}

// --scale fit: the largest area of the picture's shape that a usable desktop area holds, in
// any size, not only whole multiples; never below the minimum.
struct FitSize {
  int width, height;
};
constexpr FitSize FitDesktop(int usableWidth, int usableHeight, bool aspect) {
  const int shapeW = aspect ? 4 : kBaseWidth, shapeH = aspect ? 3 : 200;
  FitSize fit{usableWidth, usableHeight};
  if (int64_t{usableWidth} * shapeH >= int64_t{usableHeight} * shapeW) {
    fit.width = static_cast<int>(int64_t{usableHeight} * shapeW / shapeH);
  } else {
    fit.height = static_cast<int>(int64_t{usableWidth} * shapeH / shapeW);
  }
  if (fit.width < kMinWindowWidth || fit.height < kMinWindowHeight) {
    return {kMinWindowWidth, kMinWindowHeight};
  }
  return fit;
}

struct ScaleChoice {
  int scale;
  std::string notice;  // why the asked-for scale was not taken; empty when it was
};

// `requested` 0 means "as large as fits".
inline ScaleChoice ChooseScale(int requested, int usableWidth, int usableHeight, bool aspect) {
  const int largest = LargestScale(usableWidth, usableHeight, aspect);
  if (requested == 0) return {largest, ""};
  if (requested <= largest) return {requested, ""};
  return {largest, "--scale " + std::to_string(requested) + " is larger than the desktop (" +
                       std::to_string(usableWidth) + " x " + std::to_string(usableHeight) +
                       "); using " + std::to_string(largest)};
}

}  // namespace nd::desktop
