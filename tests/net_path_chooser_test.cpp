// The choice between the server's relay and the direct path, with a clock the test moves: the
// frames of the direct path, probes and answers, the first answer switching, a quiet second
// falling back, answers bringing it back, and everything not from the room's other player
// refused and counted. Two choosers on a simulated wire show that a way open in one direction
// only never makes either side send direct.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/net/path_chooser.hpp"

namespace nd::net {
namespace {

using Path = PathChooser::Path;

constexpr uint64_t kToken = 0x0123'4567'89AB'CDEFull;

TEST(DirectFrame, EveryKindComesBackExactlyAndNothingShorterOrLonger) {
  const DirectFrame frames[] = {
      {DirectKind::Probe, 0, kToken, 1, {}},
      {DirectKind::Answer, 1, ~uint64_t{0}, UINT32_MAX, {}},
      {DirectKind::Game, 1, 7, 300, {'N', 'D', 4, 1, 2, 3}},
      {DirectKind::Game, 0, 0, 1, std::vector<uint8_t>(1200, 0x55)},
  };
  for (const DirectFrame& f : frames) {
    const std::vector<uint8_t> bytes = EncodeDirect(f);
    ASSERT_TRUE(IsDirectFrame(bytes.data(), bytes.size()));
    std::optional<DirectFrame> back = DecodeDirect(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);
    // A game frame cut short is a shorter packet, which the game itself refuses; the frame's
    // own header must be whole, and a probe or answer exactly as long as it is.
    const size_t shortest = f.kind == DirectKind::Game ? bytes.size() - f.payload.size() : 0;
    for (size_t n = 0; n < bytes.size(); ++n) {
      if (n > shortest && f.kind == DirectKind::Game) continue;
      EXPECT_FALSE(DecodeDirect(bytes.data(), n)) << "kind " << int(f.kind) << " cut to " << n;
    }
    if (f.kind != DirectKind::Game) {
      std::vector<uint8_t> longer = bytes;
      longer.push_back(0);
      EXPECT_FALSE(DecodeDirect(longer.data(), longer.size())) << "kind " << int(f.kind);
    }
  }
}

TEST(DirectFrame, BrokenRulesAreRefused) {
  const std::vector<uint8_t> probe = EncodeDirect({DirectKind::Probe, 0, kToken, 5, {}});
  auto with = [&probe](size_t at, uint8_t value) {
    std::vector<uint8_t> b = probe;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> padded = probe;
  padded.back() = 0x85;
  padded.push_back(0x00);
  const Case cases[] = {
      {"a room message's magic", with(1, 'R')},
      {"a game packet's magic", with(1, 'D')},
      {"kind zero", with(2, 0)},
      {"an unknown kind", with(2, 4)},
      {"a seat that is neither", with(3, 2)},
      {"a padded number", padded},
      {"a game frame without a packet", EncodeDirect({DirectKind::Game, 0, kToken, 5, {}})},
      {"a game frame beyond a datagram",
       EncodeDirect({DirectKind::Game, 0, kToken, 5, std::vector<uint8_t>(1201, 1)})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeDirect(c.bytes.data(), c.bytes.size())) << c.what;
  }
}

// One player's chooser, seat 0, with the clock at `now`.
class PathChooserTest : public ::testing::Test {
 protected:
  PathChooserTest() { chooser.Introduce(kToken, 0); }

  // The other player's frame of `kind` with `number`, taken at `now`.
  PathChooser::Taken From(DirectKind kind, uint32_t number, std::vector<uint8_t> payload = {}) {
    const std::vector<uint8_t> b = EncodeDirect({kind, 1, kToken, number, std::move(payload)});
    return chooser.Take(b.data(), b.size(), now);
  }
  // Sends the probe due now, if any, and answers it as the other player would.
  void ProbeAnswered() {
    const std::vector<uint8_t> p = chooser.ProbeDue(now);
    ASSERT_FALSE(p.empty()) << "no probe due at " << now;
    From(DirectKind::Answer, DecodeDirect(p.data(), p.size())->number);
  }
  // Moves the clock on, sending the probes that fall due and letting no answer come.
  void Unanswered(int64_t ms) {
    for (const int64_t until = now + ms; now < until; ++now) chooser.ProbeDue(now);
  }

  PathChooser chooser;
  int64_t now = 50'000;
};

TEST_F(PathChooserTest, ProbesGoOutAtOnceThenEveryTenthOfASecondNumberedInTurn) {
  PathChooser silent;
  EXPECT_TRUE(silent.ProbeDue(now).empty()) << "probes before the server's introduction";
  std::vector<uint32_t> numbers;
  for (int64_t t = now; t < now + 350; ++t) {
    std::vector<uint8_t> p = chooser.ProbeDue(t);
    if (p.empty()) continue;
    std::optional<DirectFrame> f = DecodeDirect(p.data(), p.size());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, DirectKind::Probe);
    EXPECT_EQ(f->seat, 0);
    EXPECT_EQ(f->token, kToken);
    EXPECT_EQ(t - now, static_cast<int64_t>(numbers.size()) * PathChooser::kProbeEveryMs);
    numbers.push_back(f->number);
  }
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(PathChooserTest, AProbeIsAnsweredWithItsOwnNumberButSwitchesNothing) {
  PathChooser::Taken t = From(DirectKind::Probe, 77);
  std::optional<DirectFrame> a = DecodeDirect(t.reply.data(), t.reply.size());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (DirectFrame{DirectKind::Answer, 0, kToken, 77, {}}));
  EXPECT_TRUE(t.game.empty());
  // Hearing the other player says nothing of whether our packets reach it.
  EXPECT_EQ(chooser.Current(), Path::Relay);
  EXPECT_TRUE(chooser.Wrap({'N', 'D', 4}, now).empty());
}

TEST_F(PathChooserTest, TheFirstAnswerSwitchesToDirectAtOnce) {
  chooser.ProbeDue(now);
  EXPECT_TRUE(chooser.Wrap({'N', 'D', 4}, now).empty()) << "direct before any answer";
  now += 30;
  From(DirectKind::Answer, 1);
  EXPECT_EQ(chooser.Current(), Path::Direct);
  EXPECT_TRUE(chooser.Update(now));
  EXPECT_FALSE(chooser.Update(now)) << "one change, told once";
  // The very next packet goes direct, numbered in its own order.
  for (uint32_t n = 1; n <= 3; ++n) {
    std::vector<uint8_t> w = chooser.Wrap({'N', 'D', 4, static_cast<uint8_t>(n)}, now);
    std::optional<DirectFrame> f = DecodeDirect(w.data(), w.size());
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (DirectFrame{DirectKind::Game, 0, kToken, n, {'N', 'D', 4, uint8_t(n)}}));
  }
  EXPECT_EQ(chooser.Counts().toDirect, 1u);
}

TEST_F(PathChooserTest, AQuietSecondFallsBackToTheRelayAndAnswersBringTheDirectPathBack) {
  ProbeAnswered();
  ASSERT_TRUE(chooser.Update(now));
  Unanswered(PathChooser::kQuietMs - 1);
  EXPECT_FALSE(chooser.Update(now));
  EXPECT_EQ(chooser.Current(), Path::Direct) << "fell back before the second was up";
  Unanswered(1);
  EXPECT_TRUE(chooser.Update(now));
  EXPECT_EQ(chooser.Current(), Path::Relay);
  EXPECT_TRUE(chooser.Wrap({'N', 'D', 4}, now).empty());
  // Probing goes on over the relay; the next answer is the way back.
  Unanswered(PathChooser::kProbeEveryMs);
  ProbeAnswered();
  EXPECT_EQ(chooser.Current(), Path::Direct);
  EXPECT_TRUE(chooser.Update(now));
  EXPECT_EQ(chooser.Counts().toDirect, 2u);
  EXPECT_EQ(chooser.Counts().toRelay, 1u);
}

TEST_F(PathChooserTest, AnswersKeepTheDirectPathForAsLongAsTheyCome) {
  ProbeAnswered();
  for (int i = 0; i < 50; ++i) {
    Unanswered(PathChooser::kProbeEveryMs * 5);  // half a second between answers
    ProbeAnswered();
    chooser.Update(now);
    ASSERT_EQ(chooser.Current(), Path::Direct) << "after " << i + 1 << " half seconds";
  }
  EXPECT_EQ(chooser.Counts().toRelay, 0u);
}

TEST_F(PathChooserTest, AnAnswerToNoRecentProbeIsNoProofOfTheWay) {
  chooser.ProbeDue(now);  // probe 1
  struct Case {
    const char* what;
    int64_t wait;
    uint32_t number;
  };
  const Case cases[] = {
      {"an answer to a probe never sent", 0, 2},
      {"an answer to probe 0", 0, 0},
      {"an answer a second after its probe", PathChooser::kQuietMs, 1},
  };
  for (const Case& c : cases) {
    now += c.wait;
    From(DirectKind::Answer, c.number);
    EXPECT_EQ(chooser.Current(), Path::Relay) << c.what;
  }
}

TEST_F(PathChooserTest, WhatIsNotFromTheRoomsOtherPlayerIsRefusedAndCounted) {
  chooser.ProbeDue(now);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cut = EncodeDirect({DirectKind::Answer, 1, kToken, 1, {}});
  cut.pop_back();
  const Case cases[] = {
      {"another room's token", EncodeDirect({DirectKind::Answer, 1, kToken ^ 1, 1, {}})},
      {"our own probe sent back", EncodeDirect({DirectKind::Answer, 0, kToken, 1, {}})},
      {"a game packet without the token", EncodeDirect({DirectKind::Game, 1, 0, 1, {'N', 'D'}})},
      {"a probe with another token", EncodeDirect({DirectKind::Probe, 1, kToken + 1, 9, {}})},
      {"a frame cut short", cut},
      {"the game's own packet, not framed", {'N', 'D', 4, 0, 0}},
  };
  uint64_t refused = 0;
  for (const Case& c : cases) {
    PathChooser::Taken t = chooser.Take(c.bytes.data(), c.bytes.size(), now);
    EXPECT_TRUE(t.reply.empty()) << c.what;
    EXPECT_TRUE(t.game.empty()) << c.what;
    EXPECT_EQ(chooser.Current(), Path::Relay) << c.what;
    EXPECT_EQ(chooser.Counts().refused, ++refused) << c.what;
  }
  // Before the server's introduction there is no token to match.
  PathChooser stranger;
  const std::vector<uint8_t> b = EncodeDirect({DirectKind::Probe, 1, 0, 1, {}});
  EXPECT_TRUE(stranger.Take(b.data(), b.size(), now).reply.empty());
  EXPECT_EQ(stranger.Counts().refused, 1u);
}

TEST_F(PathChooserTest, GamePacketsComeThroughInOrderAndLateOnesAreDropped) {
  const uint32_t arrivals[] = {1, 2, 4, 3, 4, 6, 5, 7};
  std::vector<uint32_t> taken;
  for (uint32_t n : arrivals) {
    PathChooser::Taken t = From(DirectKind::Game, n, {'N', 'D', static_cast<uint8_t>(n)});
    if (!t.game.empty()) {
      EXPECT_EQ(t.game, (std::vector<uint8_t>{'N', 'D', static_cast<uint8_t>(n)}));
      taken.push_back(n);
    }
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{1, 2, 4, 6, 7}));
  EXPECT_EQ(chooser.Counts().late, 3u);
  EXPECT_EQ(chooser.Counts().refused, 0u);
}

// Two players' choosers and the datagrams between them, each way open or not.
struct Wire {
  PathChooser a, b;
  bool aToB = true, bToA = true;
  std::deque<std::vector<uint8_t>> toA, toB;

  Wire() {
    a.Introduce(kToken, 0);
    b.Introduce(kToken, 1);
  }
  void Run(int64_t from, int64_t ms) {
    for (int64_t t = from; t < from + ms; ++t) {
      if (auto p = a.ProbeDue(t); !p.empty() && aToB) toB.push_back(p);
      if (auto p = b.ProbeDue(t); !p.empty() && bToA) toA.push_back(p);
      Deliver(a, toA, toB, aToB, t);
      Deliver(b, toB, toA, bToA, t);
      a.Update(t);
      b.Update(t);
    }
  }
  static void Deliver(PathChooser& c, std::deque<std::vector<uint8_t>>& in,
                      std::deque<std::vector<uint8_t>>& out, bool outOpen, int64_t t) {
    for (; !in.empty(); in.pop_front()) {
      PathChooser::Taken taken = c.Take(in.front().data(), in.front().size(), t);
      if (!taken.reply.empty() && outOpen) out.push_back(taken.reply);
    }
  }
};

TEST(PathChooserPair, OnlyAWayOpenBothWaysIsTakenAndClosingEitherWayFallsBack) {
  struct Case {
    const char* what;
    bool aToB, bToA;
    Path expected;
  };
  const Case cases[] = {
      {"open both ways", true, true, Path::Direct},
      {"the first player's datagrams lost", false, true, Path::Relay},
      {"the second player's datagrams lost", true, false, Path::Relay},
      {"closed both ways", false, false, Path::Relay},
  };
  for (const Case& c : cases) {
    Wire w;
    w.aToB = c.aToB;
    w.bToA = c.bToA;
    w.Run(0, 3'000);
    EXPECT_EQ(w.a.Current(), c.expected) << c.what;
    EXPECT_EQ(w.b.Current(), c.expected) << c.what;
    EXPECT_EQ(w.a.Counts().refused + w.b.Counts().refused, 0u) << c.what;
  }
  // Open, then one way closes: both are back on the relay within the quiet second.
  Wire w;
  w.Run(0, 1'000);
  ASSERT_EQ(w.a.Current(), Path::Direct);
  w.bToA = false;
  w.Run(1'000, PathChooser::kQuietMs + PathChooser::kProbeEveryMs);
  EXPECT_EQ(w.a.Current(), Path::Relay);
  EXPECT_EQ(w.b.Current(), Path::Relay);
  w.bToA = true;
  w.Run(2'100, 500);
  EXPECT_EQ(w.a.Current(), Path::Direct);
  EXPECT_EQ(w.b.Current(), Path::Direct);
}

}  // namespace
}  // namespace nd::net
