#pragma once
// `novaduel --headless --host|--join`: a networked peer without a window, paced in real time,
// flying its own side with the keys of a replay, stopping at a tick of the shared timeline.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/run_outputs.hpp"
#include "host/net/net_options.hpp"
#include "pc/pc.hpp"

namespace nd::net {

struct HeadlessPeerJob {
  std::optional<uint32_t> seed;   // the host's --seed, or its replay's
  std::vector<pc::KeyByte> keys;  // this side's keys are taken from here, the rest ignored
  std::optional<uint64_t> ticks;  // where both stop (the host's decides)
  host::RunOutputs* outputs;      // opened: written where the shared game stopped
  bool record = false;            // a --record among them
};

// The status of a game that ended before its stop tick because the peer left or went silent;
// the outputs then show the last tick both sides had.
inline constexpr int kPeerGoneStatus = 3;

// Writes the job's outputs of the shared game where it stopped, `tick`, the machine shown there
// already: `status` when all are in place, 128 + n for stop signal n (nothing replaced), 1 when
// one could not be written.
class Rollback;
int WriteOutputs(const HeadlessPeerJob& job, Rollback& tl, uint32_t seed, uint64_t tick,
                 int status);

// Returns the exit status: 0 at the agreed end, kPeerGoneStatus when the peer left or fell
// silent, 2 when the two do not agree, 1 for a desync, no connection or an output that could
// not be written, 128 + n for stop signal n (outputs then untouched).
int RunHeadlessPeer(const NetOptions& options, const HeadlessPeerJob& job);

}  // namespace nd::net
