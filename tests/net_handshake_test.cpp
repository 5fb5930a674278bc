// The handshake between two ends of an in-memory link: what both agree on, and one clear
// refusal, status 2, on both sides when they do not agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "host/net/handshake.hpp"

namespace nd::net {
namespace {

// Two ends of a perfect link in one process.
class Pipe {
 public:
  // Guards both queues. Poll and Send hold it, but the PipeEnd constructor does not, so both ends
  // must be built before a second thread uses either of them.
  std::mutex mutex;
  std::condition_variable signal;
  // Indexed by the receiving end: end 0 reads toEnd[0] and its Send appends to toEnd[1], so order
  // is kept in each direction.
  std::deque<DatagramEvent> toEnd[2];
};

class PipeEnd : public Datagram {
 public:
  PipeEnd(std::shared_ptr<Pipe> pipe, int end, uint32_t roundTripMs)
      : pipe_(std::move(pipe)), end_(end), roundTripMs_(roundTripMs) {
    // Queued at construction, so the first Poll of each end reports the connection before any
    // message.
    pipe_->toEnd[end_].push_back({DatagramEvent::Type::Connected, {}});
  }
  DatagramEvent Poll(int timeoutMs) override {
    std::unique_lock lock(pipe_->mutex);
    auto& in = pipe_->toEnd[end_];
    // Both ends share one signal, so a wake may be meant for the other end; the predicate looks at
    // this end's own queue. When the time runs out with nothing queued, the caller gets an empty
    // event.
    pipe_->signal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !in.empty(); });
    if (in.empty()) return {};
    DatagramEvent e = std::move(in.front());
    in.pop_front();
    return e;
  }
  bool Send(const std::vector<uint8_t>& m, bool) override {
    {
      // The inner scope releases the lock before the notify, so the woken end does not run
      // straight into a held mutex.
      std::lock_guard lock(pipe_->mutex);
      pipe_->toEnd[1 - end_].push_back({DatagramEvent::Type::Received, m});
    }
    pipe_->signal.notify_all();
    return true;
  }
  void Flush() override {}
  void Close(int) override {}
  // The farewell travels as an ordinary message, so the dismissed end can still read why it was
  // turned away.
  void Dismiss(uint32_t, const std::vector<uint8_t>& farewell) override { Send(farewell, true); }
  Traffic Counted() const override { return {}; }
  uint32_t RoundTripMs() const override { return roundTripMs_; }

 private:
  std::shared_ptr<Pipe> pipe_;
  int end_;
  uint32_t roundTripMs_;  // what the link reports, as ENet's own measure would
};

struct Both {
  HandshakeResult host, joiner;
  uint32_t elapsedMs;  // the whole handshake as the test saw it
};

Both Shake(HandshakeConfig host, HandshakeConfig joiner, uint32_t roundTripMs = 0) {
  auto pipe = std::make_shared<Pipe>();
  PipeEnd h(pipe, 0, roundTripMs), j(pipe, 1, roundTripMs);
  // Both configs are copies, so the shorter wait overrides whatever the caller set without
  // changing the caller's own.
  host.waitMs = joiner.waitMs = 2'000;
  const auto start = std::chrono::steady_clock::now();
  // Each handshake blocks while it waits for the other end's messages, so the host gets a thread
  // of its own and the joiner runs on this one.
  auto hosted = std::async(std::launch::async, [&] { return HostHandshake(h, host); });
  HandshakeResult joined = JoinHandshake(j, joiner);
  HandshakeResult hostResult = hosted.get();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The cast drops the fraction, so one is added to keep this an upper bound: 12.7 ms becomes 12,
  // then 13.
  return {std::move(hostResult), std::move(joined),
          static_cast<uint32_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + 1)};
}

HandshakeConfig Config(std::string program = "1.50") {
  HandshakeConfig c;
  c.program = std::move(program);
  c.seed = 4242;
  return c;
}

TEST(Handshake, BothAgreeOnTheHostsSeedSidesAndStop) {
  HandshakeConfig host = Config();
  // Only the host names a stop tick; the joiner, which named none, must take it over.
  host.stopTick = 700;
  Both b = Shake(host, Config());
  ASSERT_TRUE(b.host.agreement) << b.host.error;
  ASSERT_TRUE(b.joiner.agreement) << b.joiner.error;
  EXPECT_EQ(b.host.agreement->seed, 4242u);
  EXPECT_EQ(b.joiner.agreement->seed, 4242u);
  EXPECT_EQ(b.host.agreement->mySide, Side::Left);
  EXPECT_EQ(b.joiner.agreement->mySide, Side::Right);
  EXPECT_EQ(b.joiner.agreement->stopTick, 700u);
  EXPECT_EQ(b.host.agreement->inputDelay, 0);  // the link reports no round trip
}

// The joiner also times its hello's answer itself, and a busy machine makes that wait long
// whatever the link: its delay follows the longer of the two, and the measure never exceeds
// the time the whole handshake took.
TEST(Handshake, TheJoinersDelayFollowsTheLongerRoundTripItSaw) {
  // These give the host delays of 0, 1 and 2 ticks, one link for each step.
  for (uint32_t link : {0u, 30u, 60u}) {
    Both b = Shake(Config(), Config(), link);
    ASSERT_TRUE(b.host.agreement && b.joiner.agreement) << link;
    EXPECT_EQ(b.host.agreement->roundTripMs, link);
    EXPECT_EQ(b.host.agreement->inputDelay, DelayForRoundTrip(link));
    const Agreement& j = *b.joiner.agreement;
    EXPECT_GE(j.roundTripMs, link);
    // The pipe reports a round trip without really delaying anything, so a 60 ms link may finish
    // its handshake in 5 ms; the bound is then the link's figure.
    EXPECT_LE(j.roundTripMs, std::max(link, b.elapsedMs)) << link;
    EXPECT_EQ(j.inputDelay, DelayForRoundTrip(j.roundTripMs)) << link;
    // Not equality: on a 0 ms link a joiner that waited 40 ms for its answer takes 1 tick while
    // the host takes 0.
    EXPECT_GE(j.inputDelay, b.host.agreement->inputDelay) << link;
  }
}

TEST(Handshake, SidesFollowWhoeverAsked) {
  HandshakeConfig joiner = Config();
  joiner.side = Side::Left;
  Both b = Shake(Config(), joiner);
  ASSERT_TRUE(b.host.agreement && b.joiner.agreement);
  EXPECT_EQ(b.host.agreement->mySide, Side::Right);
  EXPECT_EQ(b.joiner.agreement->mySide, Side::Left);

  HandshakeConfig host = Config();
  // The host's request for the right leaves the left to a joiner that asked for nothing.
  host.side = Side::Right;
  b = Shake(host, Config());
  ASSERT_TRUE(b.host.agreement && b.joiner.agreement);
  EXPECT_EQ(b.joiner.agreement->mySide, Side::Left);
}

TEST(Handshake, DisagreementsAreOneMessageAndStatusTwoOnBothSides) {
  HandshakeConfig leftHost = Config(), leftJoiner = Config();
  leftHost.side = Side::Left;
  leftJoiner.side = Side::Left;
  HandshakeConfig stopsAt700 = Config(), stopsAt800 = Config();
  stopsAt700.stopTick = 700;
  stopsAt800.stopTick = 800;
  const struct {
    const char* what;
    HandshakeConfig host, joiner;
    const char* words;
  } cases[] = {
      {"versions", Config("1.50"), Config("1.49"), "version mismatch"},
      {"sides", leftHost, leftJoiner, "both want to fly the left ship"},
      {"stop ticks", stopsAt700, stopsAt800, "stops at tick 700, the peer at tick 800"},
  };
  for (const auto& c : cases) {
    Both b = Shake(c.host, c.joiner);
    EXPECT_FALSE(b.joiner.agreement) << c.what;
    EXPECT_EQ(b.joiner.status, 2) << c.what;
    EXPECT_NE(b.joiner.error.find(c.words), std::string::npos) << b.joiner.error;
    if (std::string(c.what) != "stop ticks") {  // the host learns of that one in the game
      EXPECT_FALSE(b.host.agreement) << c.what;
      EXPECT_EQ(b.host.status, 2) << c.what;
      // Both players must read the very same text, not just the same status.
      EXPECT_EQ(b.host.error, b.joiner.error) << c.what;
    }
  }
}

TEST(Handshake, InputDelayFollowsTheRoundTrip) {
  const struct {
    uint32_t ms;
    int ticks;
  } cases[] = {{0, 0}, {27, 0}, {28, 1}, {55, 1}, {56, 2}, {300, 2}};
  for (const auto& c : cases) EXPECT_EQ(DelayForRoundTrip(c.ms), c.ticks) << c.ms;
}

}  // namespace
}  // namespace nd::net
