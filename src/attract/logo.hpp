#pragma once
// The title logo: 90 pieces that stand at home, fly apart and fly back together exactly.
#include "machine/task.hpp"

namespace nd {

// Puts every piece at home and XORs it there; the velocities are kept.
void LogoAssemble();
// A pause, then the pieces fly apart on fresh random velocities, which are then reversed.
machine::Task LogoScatter();
// Thirty steps of the pieces along their velocities; F7 can stop them before any piece moves.
machine::Task LogoFly();

}  // namespace nd
