#pragma once
// Drives the whole program as the hosts do: boot, key bytes at virtual times, time passing.
#include <cstdint>

#include "machine/boot.hpp"
#include "machine/keyboard.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::testing {

class Driver {
 public:
  // Boots and lets start-up run, so the game's own keyboard handler receives every key.
  explicit Driver(uint32_t seed = 0) {
    machine::Boot({seed, true});
    pc::PC.RunUntil(0);
  }

  // Lets n timer periods of virtual time pass.
  void RunTicks(int n) { pc::PC.RunUntil(pc::PC.Now() + uint64_t{16390} * n); }
  void RunCycles(uint64_t n) { pc::PC.RunUntil(pc::PC.Now() + n); }
  void Down(uint8_t scan) { pc::PC.QueueKey(pc::PC.Now(), scan); }
  void Up(uint8_t scan) { pc::PC.QueueKey(pc::PC.Now(), scan | 0x80); }
  void Tap(uint8_t scan, int ticksHeld = 2) {
    Down(scan);
    RunTicks(ticksHeld);
    Up(scan);
  }

  // From attract mode into a fresh game, with the first frame passes made.
  void StartGame() {
    Tap(scan::kF2);
    RunTicks(1);
  }
  bool InGame() const;
  bool InAttractMode() const;
};

}  // namespace nd::testing
