/*
 * Turns the command line into the options main starts with, or into an exit status that tells it
 * to stop. Defaults are put in place first, then each option is bound to its field, and parsing
 * overwrites only the fields whose options were given. Limits without an option here, such as the
 * idle time and the spectators per room, keep their defaults.
 */
#include "server/server_options.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/net/room_protocol.hpp"
#include "novaduel_version.hpp"

namespace nd::server {

namespace {

// Adds a whole-number option held to low..high, both included. The help text takes its default
// from what `into` holds at this call, so the field must be set beforehand.
template <typename T>
void Count(CLI::App& app, const char* name, T& into, T low, T high, const char* what) {
  app.add_option(name, into, std::string(what) + " (default " + std::to_string(into) + ")")
      ->check(CLI::Range(low, high).description(""))
      ->type_name("N");
}

}  // namespace

ParsedServerOptions ParseServerOptions(int argc, char** argv) {
  ParsedServerOptions parsed;
  ServerOptions& o = parsed.options;
  o.port = net::kDefaultServerPort;
  CLI::App app{
      "novaduel-server: rooms where two NOVADUEL players meet by a code, and relays "
      "their game. It runs no game itself.",
      "novaduel-server"};
  app.set_version_flag("--version", std::string("novaduel-server ") + ND_VERSION);
  app.footer(
      "Players: novaduel --room new --server HOST[:PORT] makes a room and shows its code;\n"
      "novaduel --room CODE --server HOST[:PORT] joins it. One line per room event is written\n"
      "to standard output; SIGTERM or SIGINT ends every room with a message to its players.\n"
      "Browsers, and desktops where UDP is blocked, use the WebSocket port (binary frames).");
  app.get_formatter()->column_width(28);
  app.add_option("--port", o.port, "UDP port for the players' connections (default 7465)")
      ->check(CLI::Range(1, 65535).description(""))
      ->type_name("PORT");
  // Set before parsing, so it stands unless --ws-port is given; 0 makes main open no WebSocket
  // port.
  o.wsPort = net::kDefaultWebSocketPort;
  app.add_option("--ws-port", o.wsPort, "TCP port for WebSocket clients, 0 for none (default 7466)")
      ->check(CLI::Range(0, 65535).description(""))
      ->type_name("PORT");
  CLI::Option* cert =
      app.add_option("--tls-cert", o.tlsCert, "The WebSocket port speaks wss: with this PEM chain")
          ->type_name("FILE");
  CLI::Option* key = app.add_option("--tls-key", o.tlsKey, "The private key of --tls-cert (PEM)")
                         ->type_name("FILE");
  // Each needs the other, so a certificate without its key, or the reverse, is a parse error here
  // rather than a failure when the port opens.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--bind", o.bind, "The IPv4 address to listen on (default: every interface)")
      ->type_name("ADDR");
  Limits& l = o.limits;
  Count<size_t>(app, "--max-rooms", l.maxRooms, 1, 1'000'000, "Rooms at once");
  // The ceiling equals the default, so this option can only lower it.
  Count<size_t>(app, "--max-clients", l.maxClients, 1, 4'000, "Connections at once");
  Count<size_t>(app, "--max-per-address", l.maxPerAddress, 1, 4'000,
                "Connections at once from one address");
  Count<uint32_t>(app, "--creates-per-minute", l.createsPerMinute, 1, 100'000,
                  "Rooms one address may make a minute");
  Count<uint32_t>(app, "--failed-joins-per-minute", l.failedJoinsPerMinute, 1, 100'000,
                  "Joins of unknown or full rooms one address may try a minute");
  // Help and version arrive as exceptions derived from ParseError, so they are caught first; below
  // it they would be reported as errors with status 2. For them app.exit prints the text and
  // returns 0, which also stops main.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    parsed.exitStatus = app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    parsed.exitStatus = app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "novaduel-server: %s\nTry novaduel-server --help\n", e.what());
    parsed.exitStatus = 2;
  }
  return parsed;
}

}  // namespace nd::server
