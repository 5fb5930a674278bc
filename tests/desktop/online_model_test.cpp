// The online window's model: what each line takes, what it refuses and says, a pad's way of
// typing, and the options a choice starts the game with.
#include "host/desktop/online_model.hpp"

#include <gtest/gtest.h>

namespace nd::desktop {
namespace {

using Item = OnlineModel::Item;
using What = OnlineChoice::What;

// Exercises OnlineModel by itself, with no window or SDL: the tests move between lines, type,
// erase or offer letters, then call Choose. An empty result from Choose means the window goes on,
// either because something was refused, which Wrong and Line report, or because the call only took
// a letter or a server. Named and Unnamed give the two starting points, a server already known and
// one still to be typed. The last test follows a finished OnlineChoice into the NetOptions the
// game starts with.
OnlineModel Named() {
  return OnlineModel("duel.example.org", "/h/.config/novaduel/settings.ini",
                     "/h/.config/novaduel/settings.ini");
}

// The empty server name makes ServerTyped true and adds a fourth line, Server, below Watch; a
// model from Named stops at Watch.
OnlineModel Unnamed() {
  return OnlineModel("", "", "/h/.config/novaduel/settings.ini");
}

// Looks for words anywhere in the line, with upper and lower case counting, and prints the whole
// line on failure.
void Refused(const OnlineModel& m, const std::string& words) {
  EXPECT_TRUE(m.Wrong()) << m.Line();
  EXPECT_NE(m.Line().find(words), std::string::npos) << m.Line();
}

TEST(OnlineModel, EachLineChoosesWhatItSays) {
  OnlineModel m = Named();
  std::optional<OnlineChoice> c = m.Choose();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->what, What::NewRoom);
  EXPECT_EQ(c->server, "duel.example.org");
  EXPECT_EQ(c->Arguments(),
            (std::vector<std::string>{"--room", "new", "--server", "duel.example.org"}));
  m.Move(1);
  m.Type("k7qm4xpz");
  c = m.Choose();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->what, What::Join);
  EXPECT_EQ(c->code, "K7QM4XPZ");
  // The code is held without its dash and gets it back only in the arguments.
  EXPECT_EQ(c->Arguments(),
            (std::vector<std::string>{"--room", "K7QM-4XPZ", "--server", "duel.example.org"}));
  m.Move(1);
  EXPECT_EQ(m.Code(Item::Watch), "") << "each line keeps its own code";
  m.Type("ABCD-EFGH");
  c = m.Choose();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->what, What::Watch);
  // Watching swaps the option's name, --watch for --room; the code after it is written the same
  // way.
  EXPECT_EQ(c->Arguments()[0], "--watch");
  EXPECT_EQ(c->Arguments()[1], "ABCD-EFGH");
}

TEST(OnlineModel, CodesInAnyCaseWithOrWithoutTheDash) {
  for (const char* typed : {"K7QM-4XPZ", "k7qm4xpz", "K7qM-4xPz", "K7QM 4XPZ"}) {
    // A fresh model for each spelling, so that neither text nor a refusal carries over from the
    // one before.
    OnlineModel m = Named();
    m.Move(1);
    m.Type(typed);
    EXPECT_EQ(m.Code(Item::Join), "K7QM4XPZ") << typed;
    EXPECT_FALSE(m.Wrong()) << typed << ": " << m.Line();
  }
}

TEST(OnlineModel, AWrongCodeIsRefusedWithALineSayingWhy) {
  // The first refused character ends the typing: what came before it stays in the field and the
  // rest is dropped. So "k7qm-\n4xpz" leaves K7QM, because 4xpz comes after the newline.
  const struct {
    const char* typed;
    const char* kept;   // what the field holds after it
    const char* words;  // the line
  } cases[] = {
      {"K7QO", "K7Q", "no room code has I, O, 1 or 0"},
      {"K7Q0", "K7Q", "'0' is not taken"},
      {"ki", "K", "I, O, 1 or 0"},
      {"K1", "K", "I, O, 1 or 0"},
      {"K7!", "K7", "only letters and the digits 2 to 9"},
      {"K7QM4XPZA", "K7QM4XPZ", "8 characters: 'A' is one too many"},
      {"K7\xc3\xa9", "K7", "Only letters"},
      {"k7qm-\n4xpz", "K7QM", "Only letters"},
  };
  for (const auto& c : cases) {
    OnlineModel m = Named();
    m.Move(1);
    m.Type(c.typed);
    EXPECT_EQ(m.Code(Item::Join), c.kept) << c.typed;
    std::string line = m.Line();
    // Both sides are lowered because some of the expected words open the sentence and others stand
    // within it. The cast to unsigned char is needed since tolower is undefined for negative
    // values, which a plain char can hold.
    for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string words = c.words;
    for (char& ch : words) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(m.Wrong()) << c.typed;
    EXPECT_NE(line.find(words), std::string::npos) << c.typed << ": " << m.Line();
  }
}

TEST(OnlineModel, AnIncompleteCodeIsNotChosen) {
  OnlineModel m = Named();
  m.Move(1);
  EXPECT_FALSE(m.Choose());
  Refused(m, "Type the room's code first");
  m.Type("K7QM4");
  EXPECT_FALSE(m.Choose());
  Refused(m, "8 characters; 5 typed");
  // Erasing takes the last character and also clears the refusal; K7QM with 4XPZ then makes the
  // full eight.
  m.Erase();
  EXPECT_EQ(m.Code(Item::Join), "K7QM");
  EXPECT_FALSE(m.Wrong());
  m.Type("4XPZ");
  EXPECT_TRUE(m.Choose());
}

TEST(OnlineModel, ANewRoomTakesNoTypingAndANamedServerStaysAsNamed) {
  OnlineModel m = Named();
  m.Type("x");
  Refused(m, "needs no code");
  // Moves past either end stop there instead of wrapping: 5 down ends on the last line, 9 up on
  // the first.
  m.Move(5);
  EXPECT_EQ(m.Picked(), Item::Watch) << "a named server is no line to move to";
  m.Move(-9);
  EXPECT_EQ(m.Picked(), Item::NewRoom);
  EXPECT_FALSE(m.ServerTyped());
}

TEST(OnlineModel, WithoutAServerOneIsTypedAndChecked) {
  OnlineModel m = Unnamed();
  EXPECT_TRUE(m.ServerTyped());
  EXPECT_NE(m.Line().find("No match server"), std::string::npos);
  EXPECT_FALSE(m.Choose());
  EXPECT_EQ(m.Picked(), Item::Server) << "choosing without one goes where it is typed";
  Refused(m, "Name a match server first");
  // Typing stops at the space, so only "duel" is kept and the next text is added to it.
  m.Type("duel example");
  Refused(m, "no spaces");
  EXPECT_EQ(m.Server(), "duel");
  // A port is not checked while it is typed; duel:99999 is refused only by Choose, being above
  // 65535.
  m.Type(":99999");
  EXPECT_FALSE(m.Choose());
  Refused(m, "not a port");
  EXPECT_EQ(m.Picked(), Item::Server);
  // Six erasures remove ":99999" and leave "duel", which the next text turns into the unknown
  // scheme duels.
  for (int i = 0; i < 6; ++i) m.Erase();
  m.Type("s://duel.example.org:443/");
  EXPECT_EQ(m.Server(), "duels://duel.example.org:443/");
  EXPECT_FALSE(m.Choose());
  Refused(m, "server duels://duel.example.org:443/: give HOST[:PORT]");
  // The length is read once at the start, since each Erase shortens the text being counted.
  for (size_t n = m.Server().size(); n > 0; --n) m.Erase();
  m.Type("wss://duel.example.org:443/");
  EXPECT_FALSE(m.Choose()) << "Enter on the server takes it, and goes back to the rooms";
  EXPECT_FALSE(m.Wrong()) << m.Line();
  EXPECT_EQ(m.Picked(), Item::NewRoom);
  std::optional<OnlineChoice> c = m.Choose();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->server, "wss://duel.example.org:443/");
}

TEST(OnlineModel, AServerNameHasALimit) {
  OnlineModel m = Unnamed();
  // Three lines down from the new room is the Server line.
  m.Move(3);
  m.Type(std::string(OnlineModel::kServerLimit + 5, 'a'));
  EXPECT_EQ(m.Server().size(), OnlineModel::kServerLimit);
  Refused(m, "longer than any server's name");
}

TEST(OnlineModel, APadTypesByStepping) {
  OnlineModel m = Named();
  m.Offer(1);
  EXPECT_FALSE(m.Offering()) << "a new room takes no letters";
  m.Move(1);
  m.Offer(1);
  EXPECT_EQ(m.Offered(), 'A');
  m.Offer(-1);
  EXPECT_EQ(m.Offered(), '9') << "round the alphabet's end";
  m.Offer(-1);
  EXPECT_EQ(m.Offered(), '8');
  m.Take();
  EXPECT_FALSE(m.Offering());
  EXPECT_EQ(m.Code(Item::Join), "8");
  // With an offer open, Erase drops only the offer; the 8 already in the field stays.
  m.Offer(1);
  m.Erase();
  EXPECT_FALSE(m.Offering()) << "B takes back the offer first";
  EXPECT_EQ(m.Code(Item::Join), "8");
  // A puts the offered letter in; with the eighth it chooses at once.
  for (int i = 0; i < 6; ++i) {
    // While a letter is offered, Choose takes it and returns nothing, without calling that wrong.
    // Each round starts from no offer, so one step gives 'A' again, and six rounds after the 8
    // make seven letters.
    m.Offer(1);
    EXPECT_FALSE(m.Choose());
    EXPECT_FALSE(m.Wrong()) << m.Line();
  }
  EXPECT_EQ(m.Code(Item::Join), "8AAAAAA");
  // Two steps reach 'B'; as the eighth letter it is taken and the finished choice returned by the
  // same Choose.
  m.Offer(1);
  m.Offer(1);
  std::optional<OnlineChoice> c = m.Choose();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->code, "8AAAAAAB");
}

// What the window starts is what the command line would: the same reading of the options.
TEST(OnlineModel, AChoiceStartsTheGameAsItsOptionsWould) {
  // Holds what the player gave at the start: stats and the settings path must come through, while
  // the server is replaced by the choice's own.
  net::NetOptions given;
  given.stats = true;
  given.settingsPath = "/h/s.ini";
  given.server = "ignored.example";  // the window's server is the one used
  OnlineChoice c{What::NewRoom, "", "wss://duel.example.org"};
  net::NetOptions o = c.Options(given);
  EXPECT_TRUE(o.host);
  EXPECT_FALSE(o.join);
  EXPECT_EQ(o.room, "new");
  EXPECT_EQ(o.server, "duel.example.org");
  // No port was written, so this is the default for wss.
  EXPECT_EQ(o.serverPort, 443);
  EXPECT_EQ(o.serverWay, net::ServerWay::SecureWebSocket);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.settingsPath, "/h/s.ini");
  o = OnlineChoice{What::Join, "K7QM4XPZ", "duel.example.org:9000"}.Options(given);
  EXPECT_TRUE(o.join);
  EXPECT_EQ(o.room, "K7QM4XPZ");
  EXPECT_EQ(o.serverPort, 9000);
  // A server without a scheme leaves the way of connecting open.
  EXPECT_EQ(o.serverWay, net::ServerWay::Any);
  o = OnlineChoice{What::Watch, "K7QM4XPZ", "ws://10.0.0.1"}.Options(given);
  // A watcher's code goes into watch, not room, and does not count as a networked game.
  EXPECT_FALSE(o.Networked());
  EXPECT_EQ(o.watch, "K7QM4XPZ");
  EXPECT_EQ(o.serverWay, net::ServerWay::WebSocket);
}

}  // namespace
}  // namespace nd::desktop
