/*
 * Tells the pause from bit 0 alone: 3 is paused, 2 is not.
 */
#include "machine/pause.hpp"

#include "state/game_state.hpp"

namespace nd::machine {

bool Paused() {
  return (g.paused & 1) != 0;
}

}  // namespace nd::machine
