#pragma once
// What a replay player is asked to do, by the window's keys and bar or the page's keys and
// buttons: one list for both hosts (the page's buttons send these numbers, in this order).
#include <cstdint>

namespace nd::host {

enum class PlayerCommand {
  PauseOrGo,
  StepBack,  // one tick, while paused
  StepOn,
  Back,  // `value` ticks
  On,
  ToStart,
  ToEnd,
  Speed,   // `value`: 0..5 for 1/4, 1/2, 1, 2, 4 and 8 times
  SeekTo,  // `value`: the tick
  TakeOver,
};

// A key of the player: its command, the command's value, and whether holding it goes on.
struct PlayerKey {
  PlayerCommand command;
  uint64_t value;
  bool repeats;
};

}  // namespace nd::host
