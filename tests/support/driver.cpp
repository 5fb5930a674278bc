/*
 * Tells which phase the program is in by comparing the installed timer handler with the game's and
 * the menu's.
 */
#include "support/driver.hpp"

#include "arena/tick.hpp"
#include "attract/menu.hpp"

namespace nd::testing {

bool Driver::InGame() const {
  return pc::PC.GetVector(pc::kTimerVector) == GameTimerIsr;
}

bool Driver::InAttractMode() const {
  return pc::PC.GetVector(pc::kTimerVector) == MenuTimerIsr;
}

}  // namespace nd::testing
