#include "support/driver.hpp"

#include "arena/tick.hpp"
#include "attract/menu.hpp"

namespace nd::testing {

bool Driver::InGame() const {
  return machine::PC.GetVector(machine::kTimerVector) == GameTimerIsr;
}

bool Driver::InAttractMode() const {
  return machine::PC.GetVector(machine::kTimerVector) == MenuTimerIsr;
}

}  // namespace nd::testing
