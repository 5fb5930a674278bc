#pragma once
// The title logo: 90 pieces that stand at home, fly apart and fly back together exactly.
#include "pc/task.hpp"

namespace nd {

// Puts every piece at home and XORs it there; the velocities are kept.
void LogoAssemble();
// A pause, then the pieces fly apart on fresh random velocities, which are then reversed.
pc::Task LogoScatter();
// Thirty steps of the pieces along their velocities; F7 can stop them before any piece moves.
pc::Task LogoFly();

}  // namespace nd
