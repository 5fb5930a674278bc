/*
 * Picks the window's whole-number scale: 0 takes the largest, a request up to the largest is kept,
 * and a bigger one is cut to it with a notice.
 */
#include "host/desktop/window_size.hpp"

namespace nd::desktop {

ScaleChoice ChooseScale(int requested, int usableWidth, int usableHeight, bool aspect) {
  const int largest = LargestScale(usableWidth, usableHeight, aspect);
  if (requested == 0) return {largest, ""};
  if (requested <= largest) return {requested, ""};
  return {largest, "--scale " + std::to_string(requested) + " is larger than the desktop (" +
                       std::to_string(usableWidth) + " x " + std::to_string(usableHeight) +
                       "); using " + std::to_string(largest)};
}

}  // namespace nd::desktop
