#pragma once
// The running game as a value: everything needed to go back to a moment, and a hash of what can
// be seen of it.
//
// A snapshot holds code addresses (the frames' resume points, the interrupt vectors), so it is
// good only within the process that made it; across runs, a replay is the way to come back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::machine {

struct Snapshot {
  GameState game;
  pc::MachineState machine;
  std::vector<std::byte> frames;  // the used part of the frame arena
  pc::FrameArena::Extent extent;

  // Bytes held, for the record: the game, the machine and the frames.
  size_t Bytes() const;
};

// Valid at any moment between two calls of PC.RunUntil. Saving into the same snapshot again
// allocates nothing once it has held a moment as large.
void Save(Snapshot& into);
// Brings back exactly the moment saved, in the process that saved it.
void Load(const Snapshot& from);

// A 64-bit hash of everything that can be observed of the running game: the game's state
// without its code addresses, the video memory, the speaker's port and counter, the virtual time
// and the count of timer ticks. The same run gives the same hash in every process, build and
// compiler.
uint64_t StateHash();

}  // namespace nd::machine
