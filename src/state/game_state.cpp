/*
 * Defines the shared state g and resets it, KeyState to 0x80.
 */
#include "state/game_state.hpp"

#include <cstring>

namespace nd {

GameState g;

void ResetGameState() {
  g = GameState{};
  std::memset(g.KeyState, 0x80, sizeof g.KeyState);
}

}  // namespace nd
