#pragma once
// What novaduel --online asks before a game through a match server: make a room, join one or
// watch one, and on which server. Keys and a pad both reach it; it says on its line what is
// wrong with a code or a server before anything is tried.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/net/net_options.hpp"

namespace nd::desktop {

struct OnlineChoice {
  enum class What { NewRoom, Join, Watch };
  What what = What::NewRoom;
  std::string code;    // Join and Watch: upper case, no dash
  std::string server;  // HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]

  // The command line that starts the same game: --room new|CODE or --watch CODE, and --server.
  std::vector<std::string> Arguments() const;
  // Those options read as the command line reads them, keeping `given`'s --stats and settings
  // file: the game starts exactly as `novaduel` with Arguments() would.
  net::NetOptions Options(const net::NetOptions& given) const;
};

class OnlineModel {
 public:
  enum class Item { NewRoom, Join, Watch, Server };
  static constexpr size_t kItems = 4;
  static constexpr size_t kServerLimit = 260;  // a host name of 253 and a port

  // `server` as --server or the settings name it, `from` where it came from ("--server", the
  // settings file); with none the Server line takes one typed in.
  OnlineModel(std::string server, std::string from, std::string settingsPath);

  Item Picked() const { return picked_; }
  // Up or down the list; the Server line only when it can be typed in.
  void Move(int down);
  // Typed or pasted text, into the picked line: a code's letters and digits (any case, the
  // dash skipped) or a server's name.
  void Type(std::string_view text);
  void Erase();
  // A pad has no letters: left and right step through the ones the picked line takes, shown
  // where the next one goes, and Take puts it there.
  void Offer(int step);
  bool Offering() const { return offered_.has_value(); }
  char Offered() const { return offered_.value_or(' '); }
  void Take();
  // Enter: the choice when all is in order, else none and the line says what is missing.
  std::optional<OnlineChoice> Choose();

  const std::string& Code(Item item) const { return codes_[Index(item)]; }
  const std::string& Server() const { return server_; }
  bool ServerTyped() const { return typed_; }
  const std::string& ServerFrom() const { return from_; }
  const std::string& SettingsPath() const { return settingsPath_; }
  // What the window says under the list; `Wrong` when it refuses something.
  const std::string& Line() const { return line_; }
  bool Wrong() const { return wrong_; }

 private:
  static size_t Index(Item item) { return static_cast<size_t>(item); }
  bool TakesCode() const { return picked_ == Item::Join || picked_ == Item::Watch; }
  std::string_view Alphabet() const;
  void Say(std::string line, bool wrong);
  void TypeInCode(char c);
  bool CheckServer();

  Item picked_ = Item::NewRoom;
  std::array<std::string, kItems> codes_;  // Join's and Watch's; the others' stay empty
  std::string server_, from_, settingsPath_;
  bool typed_ = false;  // no server was named: it is typed here
  std::optional<char> offered_;
  std::string line_;
  bool wrong_ = false;
};

}  // namespace nd::desktop
