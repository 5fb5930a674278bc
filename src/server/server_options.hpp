#pragma once
// novaduel-server's command line.
#include <cstdint>
#include <string>

#include "server/lobby.hpp"

namespace nd::server {

struct ServerOptions {
  std::string bind;  // empty: every interface
  uint16_t port = 7465;
  uint16_t wsPort = 7466;  // 0: none
  std::string tlsCert, tlsKey;
  Limits limits;
};

struct ParsedServerOptions {
  ServerOptions options;
  int exitStatus = -1;  // >= 0: end now with this status (help, version, a bad option)
};

ParsedServerOptions ParseServerOptions(int argc, char** argv);

}  // namespace nd::server
