/*
 * Turns command-line text into NetOptions and refuses bad values and clashes by throwing
 * std::runtime_error with the message for the user. TakeNetOption is called for one argument at a
 * time and hands values to the Parse functions. Clashes are found by looking at what earlier
 * arguments left in the options, so one NetOptions must be kept for the whole command line.
 * AddressProblem comes after parsing, because it needs the finished options and may ask the
 * resolver.
 */
#include "host/net/net_options.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string_view>

#include "host/net/room_code.hpp"

namespace nd::net {

namespace {

// Stricter than std::stoul, which would accept leading blanks, a sign or trailing text such as
// "80x".
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

uint16_t ParsePort(const std::string& text) {
  // The length is tested before the conversion, so std::stoul sees at most 99999 and cannot
  // overflow.
  if (!AllDigits(text) || text.size() > 5 || std::stoul(text) < 1 || std::stoul(text) > 65535) {
    throw std::runtime_error("'" + text + "' is not a port (1 to 65535)");
  }
  return static_cast<uint16_t>(std::stoul(text));
}

int ParseInputDelay(const std::string& text) {
  if (text != "0" && text != "1" && text != "2") {
    throw std::runtime_error("--input-delay " + text + ": give 0, 1 or 2 ticks");
  }
  return text[0] - '0';
}

Side ParseSide(const std::string& text) {
  if (text == "left") return Side::Left;
  if (text == "right") return Side::Right;
  throw std::runtime_error("--side " + text + ": give left or right");
}

namespace {

// `shown`: the text as given, when `text` is only its address part.
void ParseHostPort(const std::string& option, const std::string& text, std::string& host,
                   uint16_t& port, const char* forms = "HOST or HOST:PORT",
                   const std::string* shown = nullptr) {
  // Works on copies, so a throw leaves the caller's host and port as they were. Without a colon
  // the port keeps the default the caller put there.
  std::string name = text;
  uint16_t number = port;
  if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    name = text.substr(0, colon);
    number = ParsePort(text.substr(colon + 1));
  }
  // 253 characters is the longest a DNS name can be.
  if (name.empty() || name.size() > 253 || name.find_first_of(" \t/") != std::string::npos) {
    throw std::runtime_error(option + " " + (shown ? *shown : text).substr(0, 300) + ": give " +
                             forms);
  }
  host = name;
  port = number;
}

}  // namespace

void ParseJoinAddress(NetOptions& o, const std::string& text) {
  ParseHostPort("--join", text, o.address, o.port);
}

uint16_t UsualServerPort(ServerWay way) {
  // A ws: or wss: address means what it means in a browser's address bar, so that the page's
  // ?server= and the desktop's --server given the same text reach the same port.
  switch (way) {
    case ServerWay::WebSocket:
      return 80;
    case ServerWay::SecureWebSocket:
      return 443;
    case ServerWay::Any:
      break;
  }
  return kDefaultServerPort;
}

void ParseServerAddress(NetOptions& o, const std::string& text) {
  constexpr const char* kForms = "HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]";
  std::string_view rest = text;
  ServerWay way = ServerWay::Any;
  uint16_t port = kDefaultServerPort;
  if (rest.starts_with("ws://") || rest.starts_with("wss://")) {
    way = rest[2] == 's' ? ServerWay::SecureWebSocket : ServerWay::WebSocket;
    rest.remove_prefix(rest.find("//") + 2);
    if (rest.ends_with('/')) rest.remove_suffix(1);  // as a browser's address bar writes it
    port = UsualServerPort(way);
  } else if (rest.find("://") != std::string_view::npos) {
    throw std::runtime_error("--server " + text.substr(0, 80) + ": give " + kForms);
  }
  std::string host;
  ParseHostPort("--server", std::string(rest), host, port, kForms, &text);
  o.server = host;
  o.serverPort = port;
  o.serverWay = way;
}

std::string ParseRoomOption(const std::string& text) {
  if (text == "new") return text;
  if (auto code = ParseRoomCode(text)) return *code;
  throw std::runtime_error("--room " + text.substr(0, 40) +
                           ": give new, or a room code like K7QM-4XPZ (8 letters and digits)");
}

std::string NoServerMessage(const std::string& settingsPath) {
  std::string m = "no match server named: give --server HOST[:PORT]";
  if (!settingsPath.empty()) {
    m += ", or put 'server = HOST[:PORT]' under [online] in " + settingsPath;
  }
  return m;
}

std::string AddressProblem(const NetOptions& o) {
  // ENet speaks IPv4 only.
  auto problem = [](const char* option, const std::string& host) -> std::string {
    // Digits and dots are an address, never a name to look up: 300.1.1.1 is no address.
    if (host.find_first_not_of("0123456789.") == std::string::npos) {
      in_addr a{};
      if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return {};
      return std::string(option) + " " + host + ": not an IPv4 address";
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int e = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // Only the error code matters here, so the list is freed at once.
    if (found) ::freeaddrinfo(found);
    return e == 0 ? "" : std::string(option) + " " + host + ": " + ::gai_strerror(e);
  };
  // Through a match server the address is the server's, looked up when it is reached.
  if (o.join && !o.ThroughServer()) return problem("--join", o.address);
  if (o.host && !o.bind.empty()) return problem("--bind", o.bind);
  return {};
}

// Moves `i` only when the value is the next argument, so the caller's loop still steps on by one
// itself. For an unknown name it returns false with `i` and the options unchanged.
bool TakeNetOption(NetOptions& o, int argc, char** argv, int& i) {
  std::string arg = argv[i];
  std::string name = arg;
  std::optional<std::string> value;
  // Splits at the first '=', so a value may itself contain one.
  if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
  }
  auto take = [&]() -> std::string {
    if (value) return *value;
    if (i + 1 >= argc) throw std::runtime_error(name + " needs a value");
    return argv[++i];
  };
  // Judges by whether the field has already been set, so it must run before the new value is
  // stored.
  auto once = [&](bool given) {
    if (given) throw std::runtime_error(name + " is given twice");
  };
  auto direct = [&o, &name] {
    if (!o.room.empty() || !o.watch.empty()) {
      throw std::runtime_error(name + " and --room or --watch together: choose one");
    }
  };
  if (name == "--room" || name == "--watch") {
    if (!o.room.empty() || !o.watch.empty()) {
      throw std::runtime_error("--room or --watch is given twice: choose one");
    }
    if (o.host || o.join)
      throw std::runtime_error(name + " and --host or --join together: choose one");
    const std::string v = take();
    if (name == "--room") {
      // A room also sets `host` or `join`: "new" makes this side the host, a code makes it the
      // joiner. That is why the clash with --host and --join is tested above, before either flag
      // is set here.
      o.room = ParseRoomOption(v);
      (o.room == "new" ? o.host : o.join) = true;
    } else {
      o.watch = ParseRoomOption(v);
      if (o.watch == "new") throw std::runtime_error("--watch needs a room code, like K7QM-4XPZ");
    }
  } else if (name == "--server") {
    once(!o.server.empty());
    ParseServerAddress(o, take());
  } else if (name == "--host") {
    direct();
    once(o.host);
    if (o.join) throw std::runtime_error("--host and --join together: choose one");
    o.host = true;
    // The port is optional, so the next argument is taken only if it does not start with '-':
    // "--host 7000" uses it up, "--host --stats" leaves it for the next call.
    if (value) {
      o.port = ParsePort(*value);
    } else if (i + 1 < argc && argv[i + 1][0] != '-') {
      o.port = ParsePort(argv[++i]);  // "--host abc": a port that is not one, not an option
    }
  } else if (name == "--join") {
    direct();
    once(o.join);
    if (o.host) throw std::runtime_error("--host and --join together: choose one");
    o.join = true;
    ParseJoinAddress(o, take());
  } else if (name == "--bind") {
    once(!o.bind.empty());
    o.bind = take();
    // An empty address would look the same as no --bind at all.
    if (o.bind.empty()) throw std::runtime_error("--bind needs an address");
  } else if (name == "--side") {
    once(o.side.has_value());
    o.side = ParseSide(take());
  } else if (name == "--input-delay") {
    once(o.inputDelay.has_value());
    o.inputDelay = ParseInputDelay(take());
  } else if (name == "--stats") {
    o.stats = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace nd::net
