#pragma once
// `novaduel --headless --watch CODE`: a spectator without a window, following a room's game
// and writing the same outputs as its players at the end.
#include "host/net/net_headless.hpp"
#include "host/net/net_options.hpp"

namespace nd::net {

// The exit status: 0 when the game was watched to its end (or the room closed after it began),
// 2 for a refused request, 1 for no connection or a room that closed before its game began.
int RunHeadlessSpectator(const NetOptions& options, const HeadlessPeerJob& job);

}  // namespace nd::net
