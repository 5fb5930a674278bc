#pragma once
// The robot pilots: the left one defends, the right one attacks. They act only through the
// controls' press and release actions, plus writing their ship's heading directly.

namespace nd {

void LeftRobot();
void RightRobot();
inline void RunRobot(int side) {
  side == 0 ? LeftRobot() : RightRobot();
}

}  // namespace nd
