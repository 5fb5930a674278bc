#pragma once
// Whether the game stands paused (F7). The game draws nothing to say so; a host that wants
// the player to see it asks here, between runs of virtual time.

namespace nd::machine {

bool Paused();

}  // namespace nd::machine
