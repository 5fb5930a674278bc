#pragma once
// The program players run: the game in a window, with sound and the keyboard.

namespace nd::desktop {

// The whole program; returns its exit status.
int RunDesktop(int argc, char** argv);

}  // namespace nd::desktop
