#pragma once
// `novaduel --headless --host|--join`: a networked peer without a window, paced in real time,
// flying its own side with the keys of a replay, stopping at a tick of the shared timeline.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/net/net_options.hpp"
#include "pc/pc.hpp"

namespace nd::net {

struct HeadlessPeerJob {
  std::optional<uint32_t> seed;   // the host's --seed, or its replay's
  std::vector<pc::KeyByte> keys;  // this side's keys are taken from here, the rest ignored
  std::optional<uint64_t> ticks;  // where both stop (the host's decides)
  std::optional<std::string> screenshot, state, record;
};

// Writes the job's screenshot, state and recording of the game up to `ticks`; 0, or 1 when one
// could not be written.
class Rollback;
int WriteOutputs(const HeadlessPeerJob& job, Rollback& tl, uint32_t seed, uint64_t ticks);

// Returns the exit status: 0 at the agreed end or when the peer left, 2 when the two do not
// agree, 1 for a desync or no connection.
int RunHeadlessPeer(const NetOptions& options, const HeadlessPeerJob& job);

}  // namespace nd::net
