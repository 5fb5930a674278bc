#pragma once
// The page's options, handed over by the page from its address (?seed=, ?color=, ?replay=) as
// arguments: --seed N, --color NAME, --replay NAME (the replay's text comes beside them).
#include <cstdint>
#include <optional>
#include <string>

#include "host/web/web_game.hpp"

namespace nd::web {

struct WebOptions {
  WebConfig config;
  uint32_t phosphor = 0xFFFFFF;
};

// `replayText` is the text of the replay that --replay names, fetched by the page. Throws
// std::runtime_error with the message to show for a bad option, and ReplayError (NAME:LINE:
// message) for a replay that cannot be read.
WebOptions ParseWebOptions(int argc, char** argv, const std::optional<std::string>& replayText);

}  // namespace nd::web
