#pragma once
// The page's options, handed over by the page from its address (?seed=, ?color=, ?replay=) as
// arguments: --seed N, --color NAME, --replay FILE.
#include <cstdint>

#include "host/web/web_game.hpp"

namespace nd::web {

struct WebOptions {
  WebConfig config;
  uint32_t phosphor = 0xFFFFFF;
};

// Throws std::runtime_error with the message to show for a bad option, and ReplayError (with
// FILE:LINE) for a replay that cannot be read.
WebOptions ParseWebOptions(int argc, char** argv);

}  // namespace nd::web
