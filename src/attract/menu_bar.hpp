#pragma once
// The menu bar of attract mode: seven boxed function keys along the bottom of the screen, the
// boxes of the options that are on shown inverted.

namespace nd {

void MenuBar();

// Each XORs the label area of one box: called twice it restores the box.
void HiliteRobotL();
void HiliteRobotR();
void HilitePlanet();
void HiliteGravity();
void HilitePause();

}  // namespace nd
