#pragma once
// The networked game's options on the desktop program's command line.
#include <CLI/CLI.hpp>
#include <string>

#include "host/net/net_options.hpp"

namespace nd::desktop {

struct NetArguments {
  std::string host, join, side, bind, inputDelay, room, watch, server;
  bool online = false;
};

// `into` receives the values while the app parses: it must outlive the parsing.
void AddNetOptions(CLI::App& app, NetArguments& into);
// After parsing; throws std::runtime_error for a bad value.
net::NetOptions TakeNetArguments(const CLI::App& app, const NetArguments& given);

}  // namespace nd::desktop
