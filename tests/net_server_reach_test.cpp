// Reaching the match server: UDP first, the WebSocket port beside it once UDP has been quiet,
// and whichever answers first carries the game; a late UDP answer still counts.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "host/net/server_reach.hpp"

namespace nd::net {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A connection on its way that answers, or gives up, at a moment from the test's start.
class OnItsWay : public Datagram {
 public:
  // A missing time means that the event never comes. Both times count from the shared start, not
  // from construction, so a WebSocket made at 200 ms with an answer time of 0 answers on its first
  // poll.
  OnItsWay(std::string name, Steady::time_point start, std::optional<int> answersAtMs,
           std::optional<int> goneAtMs = std::nullopt)
      : name(std::move(name)), start_(start), answersAt_(answersAtMs), goneAt_(goneAtMs) {}

  DatagramEvent Poll(int timeoutMs) override {
    // The sleep is at most 5 ms whatever the caller asks for, which keeps the events close to
    // their set times.
    std::this_thread::sleep_for(milliseconds(std::min(timeoutMs, 5)));
    const auto now = std::chrono::duration_cast<milliseconds>(Steady::now() - start_).count();
    // One event is reported and then nothing more, so the caller must remember what it was told.
    if (told_) return {};
    if (answersAt_ && now >= *answersAt_) {
      told_ = true;
      return {DatagramEvent::Type::Connected, {}};
    }
    if (goneAt_ && now >= *goneAt_) {
      told_ = true;
      return {DatagramEvent::Type::Disconnected, {}};
    }
    return {};
  }
  bool Send(const std::vector<uint8_t>&, bool) override { return true; }
  void Flush() override {}
  void Close(int) override {}
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return 0; }

  // Public so that the test can see which connection was returned.
  std::string name;

 private:
  Steady::time_point start_;
  std::optional<int> answersAt_, goneAt_;
  bool told_ = false;
};

struct Case {
  const char* what;
  std::optional<int> udpAnswersAt, udpGoneAt, wsAnswersAt, wsGoneAt;
  const char* winner;  // empty: none
  const char* why;     // part of the reason when none
};

TEST(ServerReach, TheFirstToAnswerCarriesTheGame) {
  // The WebSocket is tried from 200 ms on; everything is given up at 1,200 ms.
  const Case cases[] = {
      {"UDP answers at once", 50, {}, 0, {}, "udp", ""},
      {"a lossy line: UDP answers after the WebSocket port refused", 600, {}, {}, 250, "udp", ""},
      {"a lossy line: UDP answers while the WebSocket still tries", 600, {}, {}, {}, "udp", ""},
      {"UDP blocked: the WebSocket answers", {}, {}, 300, {}, "ws", ""},
      {"neither", {}, {}, {}, 250, "", "no answer on UDP in 1 s, and the WebSocket port refused"},
      {"UDP given up at once: the WebSocket at once too", {}, 30, 0, {}, "ws", ""},
      {"both given up", {}, 30, {}, 60, "", "the UDP connection was given up, and the WebSocket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Steady::now();
    std::optional<int> fallbackAtMs;
    // Notes when ReachServer asks for the second connection; if it never does, fallbackAtMs stays
    // empty, which is checked below.
    auto fallback = [&]() -> std::unique_ptr<Datagram> {
      fallbackAtMs =
          static_cast<int>(std::chrono::duration_cast<milliseconds>(Steady::now() - start).count());
      return std::make_unique<OnItsWay>("ws", start, c.wsAnswersAt, c.wsGoneAt);
    };
    ServerReach reach;
    reach.fallbackAfterMs = 200;
    // The reason given when neither answers speaks of 1 s, so these 1,200 ms are told in whole
    // seconds.
    reach.giveUpAfterMs = 1'200;
    std::string why;
    std::unique_ptr<Datagram> got =
        ReachServer(std::make_unique<OnItsWay>("udp", start, c.udpAnswersAt, c.udpGoneAt), fallback,
                    reach, why);
    // The cast holds because both connections handed to ReachServer are of this type.
    const std::string winner = got ? static_cast<OnItsWay&>(*got).name : "";
    EXPECT_EQ(winner, c.winner) << why;
    if (!got) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // UDP answering at 50 ms must leave the WebSocket untried. With an answer at 600 ms or none,
    // it must have been tried, but not before 200 ms. Rows where UDP gives up are left out, since
    // the fallback may then start early.
    if (c.udpAnswersAt && *c.udpAnswersAt < 200) {
      EXPECT_FALSE(fallbackAtMs) << "no WebSocket while UDP answers in time";
    } else if (!c.udpGoneAt) {
      ASSERT_TRUE(fallbackAtMs);
      EXPECT_GE(*fallbackAtMs, 200) << "UDP alone at first";
    }
  }
}

TEST(ServerReach, CancellingStopsTheWait) {
  const auto start = Steady::now();
  ServerReach reach;
  // UDP never answers and the fallback supplies no connection, so this is what should end the
  // wait, after about 100 ms.
  reach.cancelled = [&] { return Steady::now() - start > milliseconds(100); };
  std::string why;
  auto got = ReachServer(
      std::make_unique<OnItsWay>("udp", start, std::nullopt),
      [] { return std::unique_ptr<Datagram>(); }, reach, why);
  EXPECT_FALSE(got);
  EXPECT_EQ(why, "stopped waiting for the match server");
  // A loose upper bound: the wait has to end soon after the cancelling, not at an exact moment.
  EXPECT_LT(Steady::now() - start, milliseconds(2'000));
}

}  // namespace
}  // namespace nd::net
