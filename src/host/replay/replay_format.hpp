#pragma once
// Replays: the key bytes of a run with their exact virtual times, as a small text file.
//
//   novaduel-replay 1
//   seed 1000000
//   # a comment
//   100 down F2
//   104 up F2
//   250+8195 byte 0x12
//   end 4000
//
// A time is a tick T (the moment the T-th timer interrupt falls due, T * 16,390 PIT cycles
// after start-up) or T+C (C cycles later, 0 <= C < 16,390). Times never go backwards.
//
// Every line ends with a newline. A recording is written as the run goes, so a run that was
// killed leaves one without its 'end', perhaps with a last line cut short: such a line is
// dropped with a warning, and a replay without 'end' plays to its last key.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/costs.hpp"
#include "pc/pc.hpp"

namespace nd::host {

inline constexpr std::string_view kReplayHeader = "novaduel-replay 1";
inline constexpr uint32_t kMaxSeed = 1'573'039;  // the last count of a BIOS day
// Far beyond any run (about 480 years of play), and small enough that no time can overflow.
inline constexpr uint64_t kMaxTick = uint64_t{1} << 40;
// Outside input is read no further than this.
inline constexpr size_t kMaxReplayBytes = size_t{64} << 20;
inline constexpr size_t kMaxReplayLine = 4096;  // bytes, without its newline

struct Replay {
  uint32_t seed = 0;
  std::vector<pc::KeyByte> keys;      // time in PIT cycles since start-up, in order
  std::optional<uint64_t> endTick;    // the run stops when this many ticks have run
  std::vector<std::string> warnings;  // "FILE:LINE: warning: ...", for the user; not compared

  bool operator==(const Replay&) const;
};

// A replay that cannot be read. The message names the file and the line: "FILE:LINE: ...".
class ReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The virtual time of tick `tick` plus `cycles`.
constexpr uint64_t TickTime(uint64_t tick, uint64_t cycles = 0) {
  return tick * machine::kGameTimerDivisor + cycles;
}

// Reads a replay from its text; `source` names it in error messages.
Replay ParseReplay(std::string_view text, std::string_view source);
// The tick that a replay without 'end' plays to: the one after its last key.
uint64_t TicksToLastKey(const Replay& replay);

// The text of a replay. Make and break codes of named keys are written by name, a 0xE0 prefix
// and the arrow code that follows it at the same moment as one grey arrow key, everything else
// as raw bytes; parsing the text gives back the same replay.
std::string FormatReplay(const Replay& replay);
// The lines of `keys`, as FormatReplay writes them.
std::string FormatKeys(const std::vector<pc::KeyByte>& keys);
// "T" or "T+C".
std::string FormatTime(uint64_t time);

}  // namespace nd::host
