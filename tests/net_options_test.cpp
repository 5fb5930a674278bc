// The networked game's command line: what each option sets, and one clear message for a bad one.
#include "host/net/net_options.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nd::net {
namespace {

// Feeds the words to TakeNetOption one at a time, as a command line would. The index goes in with
// them because an option may use up the next word: for "--host", "9000" it has to end on "9000",
// or the loop would offer that word as an option of its own. The list is taken by value since argv
// points into its strings, which must stay in place until the loop is done.
NetOptions Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  NetOptions o;
  for (int i = 0; i < static_cast<int>(argv.size()); ++i) {
    if (!TakeNetOption(o, static_cast<int>(argv.size()), argv.data(), i)) {
      // An unknown word becomes the same exception type that the bad-value test catches, so there
      // only the wording tells the two apart.
      throw std::runtime_error("not a network option: " + args[i]);
    }
  }
  return o;
}

TEST(NetOptions, EachOptionSetsItsValue) {
  NetOptions o = Parse({"--host"});
  EXPECT_TRUE(o.host);
  EXPECT_EQ(o.port, kDefaultPort);
  // The port may be the next word or follow an equals sign; both spellings must give the same
  // field.
  EXPECT_EQ(Parse({"--host", "9000"}).port, 9000);
  EXPECT_EQ(Parse({"--host=9001"}).port, 9001);
  // A following option is not taken for the port.
  o = Parse({"--host", "--side", "right"});
  EXPECT_EQ(o.port, kDefaultPort);
  EXPECT_EQ(o.side, Side::Right);
  // The value is split at the colon: "peer.example:7000" gives the address "peer.example" and port
  // 7000. The address without a colon further down keeps the default port.
  o = Parse({"--join", "peer.example:7000", "--input-delay", "2", "--stats"});
  EXPECT_TRUE(o.join);
  EXPECT_EQ(o.address, "peer.example");
  EXPECT_EQ(o.port, 7000);
  EXPECT_EQ(o.inputDelay, 2);
  EXPECT_TRUE(o.stats);
  o = Parse({"--join=10.0.0.2", "--bind", "127.0.0.1"});
  EXPECT_EQ(o.address, "10.0.0.2");
  EXPECT_EQ(o.port, kDefaultPort);
  EXPECT_EQ(o.bind, "127.0.0.1");
}

TEST(NetOptions, RoomsAndTheirServer) {
  // The word "new" makes this side the host, while a room code makes it the one that joins.
  NetOptions o = Parse({"--room", "new", "--server", "duel.example.org"});
  EXPECT_TRUE(o.host);
  EXPECT_FALSE(o.join);
  EXPECT_EQ(o.room, "new");
  EXPECT_EQ(o.server, "duel.example.org");
  EXPECT_EQ(o.serverPort, kDefaultServerPort);
  EXPECT_TRUE(o.ThroughServer());
  // The server comes before the room here and after it above, so neither order may matter. The
  // code is stored without its dash and in capitals: "k7qm-4xpz" becomes "K7QM4XPZ".
  o = Parse({"--server=10.0.0.1:9000", "--room", "k7qm-4xpz"});
  EXPECT_TRUE(o.join);
  EXPECT_EQ(o.room, "K7QM4XPZ");
  EXPECT_EQ(o.serverPort, 9000);
  o = Parse({"--watch", "K7QM4XPZ"});
  // Watching goes through the server and yet does not count as networked, so one of these two
  // answers can't stand in for the other.
  EXPECT_FALSE(o.Networked());
  EXPECT_EQ(o.watch, "K7QM4XPZ");
  EXPECT_TRUE(o.ThroughServer());
  EXPECT_NE(NoServerMessage("/home/a/.config/novaduel/settings.ini")
                .find("[online] in /home/a/.config/novaduel/settings.ini"),
            std::string::npos);
}

// The server's two ways in: HOST is UDP first with its port 7465, a ws: or wss: address is the
// WebSocket port at the URL's own default (80 or 443, as a browser reads it) unless named.
TEST(NetOptions, ServerAddressForms) {
  const struct {
    const char* text;
    const char* host;
    uint16_t port;
    ServerWay way;
  } cases[] = {
      {"duel.example.org", "duel.example.org", kDefaultServerPort, ServerWay::Any},
      {"duel.example.org:9000", "duel.example.org", 9000, ServerWay::Any},
      {"ws://duel.example.org", "duel.example.org", 80, ServerWay::WebSocket},
      {"ws://10.0.0.1:8080", "10.0.0.1", 8080, ServerWay::WebSocket},
      {"wss://duel.example.org", "duel.example.org", 443, ServerWay::SecureWebSocket},
      {"wss://duel.example.org:7466/", "duel.example.org", 7466, ServerWay::SecureWebSocket},
  };
  for (const auto& c : cases) {
    NetOptions o = Parse({"--room", "new", "--server", c.text});
    EXPECT_EQ(o.server, c.host) << c.text;
    EXPECT_EQ(o.serverPort, c.port) << c.text;
    EXPECT_EQ(o.serverWay, c.way) << c.text;
  }
}

// Each row must throw, with its words somewhere in the message. Pairs that exclude each other
// stand in both orders where the check could depend on which came first, as with --host and
// --join. Ports are tried just outside their range, at 0 and 65536, and a repeated option is
// refused even when both values agree.
TEST(NetOptions, BadValuesAreOneClearMessage) {
  const struct {
    std::vector<std::string> args;
    const char* words;
  } cases[] = {
      {{"--host", "--join", "x"}, "choose one"},
      {{"--join", "x", "--host"}, "choose one"},
      {{"--host", "0"}, "not a port"},
      {{"--host=65536"}, "not a port"},
      {{"--join", "x:"}, "not a port"},
      {{"--join", ":7000"}, "give HOST or HOST:PORT"},
      {{"--join", "a/b"}, "give HOST or HOST:PORT"},
      {{"--join"}, "needs a value"},
      {{"--side", "up"}, "give left or right"},
      {{"--input-delay", "3"}, "give 0, 1 or 2"},
      {{"--side", "left", "--side", "left"}, "given twice"},
      {{"--room", "K7QM-4XP"}, "a room code like K7QM-4XPZ"},
      {{"--room", "new", "--host"}, "choose one"},
      {{"--join", "x", "--room", "new"}, "choose one"},
      {{"--room", "new", "--watch", "K7QM4XPZ"}, "choose one"},
      {{"--watch", "new"}, "needs a room code"},
      {{"--server", "a b"}, "give HOST[:PORT], ws://HOST[:PORT] or wss://HOST[:PORT]"},
      {{"--server", "https://duel.example.org"}, "give HOST[:PORT], ws://"},
      {{"--server", "wss://"}, "--server wss://: give HOST[:PORT], ws://"},
      {{"--server", "wss://a b"}, "--server wss://a b: give"},
      {{"--server", "wss://duel.example.org/rooms"}, "give HOST[:PORT], ws://"},
      {{"--server", "ws://duel.example.org:0"}, "not a port"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.args);
      // Reached only when Parse did not throw. The failure is recorded without ending the test, so
      // the remaining rows still run.
      ADD_FAILURE() << c.args[0] << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace nd::net
