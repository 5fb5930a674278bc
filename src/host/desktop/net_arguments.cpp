/*
 * Turns the command line's network options into net::NetOptions in two steps. AddNetOptions binds
 * each option to a field of NetArguments, the caller lets CLI11 parse, and TakeNetArguments then
 * refuses combinations that clash and parses the texts. Since CLI11 writes through references, the
 * NetArguments must outlive the parse. A refused combination is thrown as std::runtime_error with
 * a message for the player.
 */
#include "host/desktop/net_arguments.hpp"

#include <stdexcept>

namespace nd::desktop {

void AddNetOptions(CLI::App& app, NetArguments& given) {
  // The port may be left out: a bare --host still counts as given but leaves the text empty.
  app.add_option("--host", given.host, "Host a networked game on PORT (default 7464)")
      ->expected(0, 1)
      ->type_name("[PORT]");
  app.add_option("--join", given.join, "Join a networked game (the right ship)")
      ->type_name("HOST[:PORT]");
  app.add_option("--side", given.side, "In a networked game, fly this ship instead")
      ->type_name("left|right");
  app.add_option("--bind", given.bind, "The address the host listens on (default: all)")
      ->type_name("ADDR");
  app.add_option("--input-delay", given.inputDelay,
                 "Hold your keys back 0 to 2 ticks (default: by round trip)")
      ->type_name("N");
  app.add_option("--room", given.room,
                 "Make a room on the match server (new) or join one by its code")
      ->type_name("new|CODE");
  app.add_option("--watch", given.watch, "Watch a room's game as a spectator")->type_name("CODE");
  app.add_option("--server", given.server,
                 "The match server (default port 7465); ws:// or wss:// before it: its "
                 "WebSocket port (default 7466), wss: over TLS")
      ->type_name("HOST[:PORT]");
  app.add_flag("--online", given.online,
               "A window to make, join or watch a room on the match server");
}

net::NetOptions TakeNetArguments(const CLI::App& app, const NetArguments& given) {
  net::NetOptions o;
  o.host = app.count("--host") > 0;
  o.join = app.count("--join") > 0;
  if (o.host && o.join) throw std::runtime_error("--host and --join together: choose one");
  if (app.count("--room")) {
    if (o.host || o.join)
      throw std::runtime_error("--room and --host or --join together: choose one");
    // A room also sets the role: "new" makes this side the host, a code makes it join. The --watch
    // check below relies on that to refuse --room as well.
    o.room = net::ParseRoomOption(given.room);
    (o.room == "new" ? o.host : o.join) = true;
  }
  if (app.count("--watch")) {
    if (o.host || o.join)
      throw std::runtime_error("--watch and --host, --join or --room together: choose one");
    o.watch = net::ParseRoomOption(given.watch);
    if (o.watch == "new") throw std::runtime_error("--watch needs a room code, like K7QM-4XPZ");
  }
  if (given.online && (o.Networked() || !o.watch.empty())) {
    throw std::runtime_error(
        "--online and --host, --join, --room or --watch together: the window chooses");
  }
  // Comes after --room and --watch have been taken, since ThroughServer() is asked of the options
  // they fill in.
  if (app.count("--server")) {
    if (!o.ThroughServer() && !given.online) {
      throw std::runtime_error("--server needs --room, --watch or --online");
    }
    net::ParseServerAddress(o, given.server);
  }
  // Asks for the option itself, not o.host or o.join, because --room sets those too without giving
  // a port or an address. A bare --host keeps the port that NetOptions starts with.
  if (app.count("--host") && !given.host.empty()) o.port = net::ParsePort(given.host);
  if (app.count("--join")) net::ParseJoinAddress(o, given.join);
  if (app.count("--side")) o.side = net::ParseSide(given.side);
  if (app.count("--input-delay")) o.inputDelay = net::ParseInputDelay(given.inputDelay);
  o.bind = given.bind;
  // Checked last, when the role is settled and these values have been filled in; an empty --bind
  // passes as not given.
  if (!o.Networked() && (o.side || o.inputDelay || !o.bind.empty())) {
    throw std::runtime_error("--side, --bind and --input-delay need --host or --join");
  }
  return o;
}

}  // namespace nd::desktop
