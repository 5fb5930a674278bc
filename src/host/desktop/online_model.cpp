/*
 * Holds the state of the online window: the picked line, the two room codes, the server, a letter
 * offered to a pad, and one line of advice or refusal. Typed, pasted and pad letters all pass
 * through Type, so the same checks meet them. Choose checks the code first and the server second,
 * and hands out an OnlineChoice only when both will do. That choice becomes command line
 * arguments, which Options reads back through the ordinary option parser.
 */
#include "host/desktop/online_model.hpp"

#include <algorithm>
#include <stdexcept>

#include "host/net/net_options.hpp"
#include "host/net/room_code.hpp"

namespace nd::desktop {

namespace {

using Item = OnlineModel::Item;

// Both cases are listed because the test comes before the letter is made upper case.
constexpr std::string_view kLookAlikes = "IiOo10";
// What a pad steps through for a server's name.
constexpr std::string_view kServerAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789.-:/";
constexpr const char* kHint = "Up and down pick; type a room's code beside Join or Watch.";

// Returns a string because the caller both searches for it and appends it; characters other than a
// to z pass unchanged.
std::string Upper(char c) {
  return std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
}

}  // namespace

std::vector<std::string> OnlineChoice::Arguments() const {
  std::vector<std::string> args;
  switch (what) {
    case What::NewRoom:
      args = {"--room", "new"};
      break;
    case What::Join:
      args = {"--room", net::ShowRoomCode(code)};
      break;
    case What::Watch:
      args = {"--watch", net::ShowRoomCode(code)};
      break;
  }
  args.insert(args.end(), {"--server", server});
  return args;
}

// typed_ looks at the member server_, not at the parameter, which has been moved from by then.
// This depends on server_ being declared before typed_.
OnlineModel::OnlineModel(std::string server, std::string from, std::string settingsPath)
    : server_(std::move(server)),
      from_(std::move(from)),
      settingsPath_(std::move(settingsPath)),
      typed_(server_.empty()) {
  Say(typed_ ? "No match server is named yet: type one on the Server line." : kHint, false);
}

void OnlineModel::Say(std::string line, bool wrong) {
  line_ = std::move(line);
  wrong_ = wrong;
}

// Stops at the ends instead of wrapping. With a server named elsewhere the last stop is Watch, so
// a step down from there changes nothing, not even the message.
void OnlineModel::Move(int down) {
  const int last = static_cast<int>(typed_ ? Item::Server : Item::Watch);
  const int to = std::clamp(static_cast<int>(picked_) + down, 0, last);
  if (to == static_cast<int>(picked_)) return;
  picked_ = static_cast<Item>(to);
  // The offered letter came from the old line's alphabet, and Offer looks it up in the present
  // one.
  offered_.reset();
  Say(typed_ && server_.empty() && picked_ != Item::Server
          ? "No match server is named yet: type one on the Server line."
          : kHint,
      false);
}

// An empty view means that the picked line takes no letters, and Offer then does nothing.
std::string_view OnlineModel::Alphabet() const {
  if (TakesCode()) return net::kRoomCodeAlphabet;
  if (picked_ == Item::Server && typed_) return kServerAlphabet;
  return {};
}

void OnlineModel::TypeInCode(char c) {
  std::string& code = codes_[Index(picked_)];
  if (c == '-' || c == ' ') return;  // the dash is shown by itself; a pasted code may have it
  // Tested before the alphabet, so a misread character gets its own explanation instead of the
  // general one.
  if (kLookAlikes.find(c) != std::string_view::npos) {
    return Say("No room code has I, O, 1 or 0: '" + std::string(1, c) + "' is not taken.", true);
  }
  const std::string upper = Upper(c);
  if (net::kRoomCodeAlphabet.find(upper) == std::string_view::npos) {
    return Say("A room code has only letters and the digits 2 to 9.", true);
  }
  // A ninth character is refused and the eight already there stay as they are.
  if (code.size() >= net::kRoomCodeLength) {
    return Say("A room code has 8 characters: '" + std::string(1, c) + "' is one too many.", true);
  }
  code += upper;
  Say(code.size() == net::kRoomCodeLength
          ? "Enter to " + std::string(picked_ == Item::Join ? "join" : "watch") + " room " +
                net::ShowRoomCode(code) + "."
          : kHint,
      false);
}

// Works one character at a time and stops at the first refusal; whatever was accepted before it
// stays in the field.
void OnlineModel::Type(std::string_view text) {
  for (char c : text) {
    // Passes 0x20 to 0x7E. In UTF-8 a letter outside ASCII consists of bytes from 0x80 up, so its
    // first byte already stops here.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      // A pasted line break, or a letter no code or host name has: the rest is no better.
      if (TakesCode() || picked_ == Item::Server) {
        return Say("Only letters, digits and . - : / here.", true);
      }
      continue;
    }
    offered_.reset();
    if (TakesCode()) {
      TypeInCode(c);
      if (wrong_) return;  // the rest of a paste is no better
    } else if (picked_ == Item::Server && typed_) {
      if (server_.size() >= kServerLimit)
        return Say("That is longer than any server's name.", true);
      if (c == ' ') return Say("A server's name has no spaces.", true);
      server_ += c;
      Say("Enter when the server is whole: HOST[:PORT], ws://HOST or wss://HOST.", false);
    } else if (picked_ == Item::NewRoom) {
      return Say("A new room needs no code: Enter makes it. Codes go beside Join or Watch.", true);
    } else {
      // Move does not lead here when the server is named elsewhere, but CheckServer does when it
      // finds that server faulty.
      return Say("The server is named in " + from_ + "; it cannot be changed here.", true);
    }
  }
}

void OnlineModel::Erase() {
  // The first erase only withdraws the letter on offer; the typed text is shortened from the next
  // one on.
  if (offered_) {
    offered_.reset();
    return;
  }
  std::string* field = TakesCode()                         ? &codes_[Index(picked_)]
                       : picked_ == Item::Server && typed_ ? &server_
                                                           : nullptr;
  if (field && !field->empty()) field->pop_back();
  Say(kHint, false);
}

void OnlineModel::Offer(int step) {
  const std::string_view letters = Alphabet();
  if (letters.empty()) return;
  const int n = static_cast<int>(letters.size());
  // With nothing offered yet, the start is chosen so that a step right gives the first letter and
  // a step left the last. In the 40 characters for a server, +1 gives (-1 + 1) % 40 = 0, 'a'; -1
  // gives -1 % 40 = -1, and adding 40 makes it 39, '/'. Without that addition the index would be
  // negative, as % keeps the sign.
  int at = offered_ ? static_cast<int>(letters.find(*offered_)) : (step > 0 ? -1 : 0);
  offered_ = letters[static_cast<size_t>(((at + step) % n + n) % n)];
}

void OnlineModel::Take() {
  if (!offered_) return;
  // Copied out first, because the reset empties offered_ and the view passed to Type needs a
  // living character.
  const char c = *offered_;
  offered_.reset();
  Type(std::string_view(&c, 1));
}

// On failure it also moves the pick to the Server line, so the message stands beside what it is
// about.
bool OnlineModel::CheckServer() {
  if (server_.empty()) {
    picked_ = Item::Server;
    Say("Name a match server first: type HOST[:PORT] or wss://HOST here.", true);
    return false;
  }
  // The parsed result is thrown away; what matters is whether the parser throws.
  net::NetOptions probe;
  try {
    net::ParseServerAddress(probe, server_);
  } catch (const std::runtime_error& e) {
    picked_ = Item::Server;
    std::string why = e.what();
    // The parser words its errors for the command line. The 9 characters of "--server " are
    // swapped for "server ", since the player of this window typed no such option.
    if (why.rfind("--server ", 0) == 0) why = "server " + why.substr(9);
    Say(why, true);
    return false;
  }
  return true;
}

net::NetOptions OnlineChoice::Options(const net::NetOptions& given) const {
  net::NetOptions o;
  o.stats = given.stats;
  o.settingsPath = given.settingsPath;
  std::vector<std::string> args = Arguments();
  // The pointers lead into the strings of args, so args must be complete before this loop and
  // unchanged until the parsing ends.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const int argc = static_cast<int>(argv.size());
  for (int i = 0; i < argc; ++i) net::TakeNetOption(o, argc, argv.data(), i);
  return o;
}

std::optional<OnlineChoice> OnlineModel::Choose() {
  if (offered_) {  // a pad's A puts the offered letter in first; a whole code goes at once
    Take();
    // With seven characters typed and the eighth on offer, one press completes the code and goes
    // on to join or watch. A shorter code, a refused letter or the Server line ends the press
    // here.
    if (wrong_ || !TakesCode() || Code(picked_).size() < net::kRoomCodeLength) return {};
  }
  // Choosing on the Server line starts no game: it checks the name and moves the pick to New room.
  if (picked_ == Item::Server) {
    if (!CheckServer()) return {};
    picked_ = Item::NewRoom;
    Say("Server " + server_ + ". Now New room, Join or Watch.", false);
    return {};
  }
  OnlineChoice choice;
  if (TakesCode()) {
    const std::string& code = Code(picked_);
    if (code.empty()) {
      Say("Type the room's code first: 8 letters and digits, like K7QM-4XPZ.", true);
      return {};
    }
    if (code.size() < net::kRoomCodeLength) {
      Say("A room code has 8 characters; " + std::to_string(code.size()) + " typed.", true);
      return {};
    }
    choice.what = picked_ == Item::Join ? OnlineChoice::What::Join : OnlineChoice::What::Watch;
    choice.code = code;
  }
  // Needed for a server named elsewhere too, as the constructor takes it without checking.
  if (!CheckServer()) return {};
  choice.server = server_;
  return choice;
}

}  // namespace nd::desktop
