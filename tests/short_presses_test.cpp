// A tap shorter than one of the game's polls still reaches the game as a held key.
#include "host/input/short_presses.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace nd::input {
namespace {

constexpr uint64_t kTick = 16'390;
// A release byte is the press byte with 0x80 added, so 0x41 ends as 0xC1. An extended key sends
// 0xE0 ahead of both its press and its release.
constexpr PcKey kF7 = 0x41, kE = 0x12, kUp = kExtended | 0x48;

struct Sent {
  uint64_t time;
  uint8_t byte;
  bool operator==(const Sent&) const = default;
};

// Member order matters: members are built in the order declared, and presses takes typematic,
// which writes to sent. The callback holds this object's address, so a Keyboard should stay where
// it was made.
struct Keyboard {
  std::vector<Sent> sent;
  Typematic typematic{[this](uint64_t t, uint8_t b) { sent.push_back({t, b}); }};
  ShortPresses presses{typematic, kTick};
};

TEST(ShortPresses, ATapAtOneInstantIsHeldForATick) {
  Keyboard k;
  k.presses.Press(kF7, 1000);
  k.presses.Release(kF7, 1000);
  // The release is due at 1000 + 16390 = 17390. At 17389 it must still be waiting, and at 17390
  // itself it goes out.
  k.presses.Until(1000 + kTick - 1);
  EXPECT_EQ(k.sent, (std::vector<Sent>{{1000, 0x41}}));
  EXPECT_TRUE(k.presses.Waiting());
  k.presses.Until(1000 + kTick);
  EXPECT_EQ(k.sent, (std::vector<Sent>{{1000, 0x41}, {1000 + kTick, 0xC1}}));
  EXPECT_FALSE(k.presses.Waiting());
}

// The first press lasts exactly one tick, which already counts as long enough. Until is never
// called here, so both releases must go out from Release itself, at their own times.
TEST(ShortPresses, APressLongerThanATickIsLeftAsItCame) {
  Keyboard k;
  k.presses.Press(kE, 500);
  k.presses.Release(kE, 500 + kTick);
  k.presses.Press(kE, 600 + kTick);
  k.presses.Release(kE, 600 + 3 * kTick);
  EXPECT_EQ(k.sent,
            (std::vector<Sent>{
                {500, 0x12}, {500 + kTick, 0x92}, {600 + kTick, 0x12}, {600 + 3 * kTick, 0x92}}));
}

TEST(ShortPresses, LateReleasesKeepTimeOrderWithTheKeysAround) {
  Keyboard k;
  // E pressed first and let go of last, the grey Up tapped in between: Up's release is due
  // first; a key pressed meanwhile goes between them at its own time.
  k.presses.Press(kE, 0);
  k.presses.Press(kUp, 100);
  k.presses.Release(kUp, 110);
  k.presses.Release(kE, 120);
  k.presses.Press(kF7, 5000);
  // Late releases are timed from the press: E's is due at 16390 and Up's at 16490, though Up was
  // let go first. This one call runs far past both, yet each byte carries its due time.
  k.presses.Until(10 * kTick);
  EXPECT_EQ(k.sent, (std::vector<Sent>{{0, 0x12},
                                       {100, 0xE0},
                                       {100, 0x48},
                                       {5000, 0x41},
                                       {kTick, 0x92},
                                       {100 + kTick, 0xE0},
                                       {100 + kTick, 0xC8}}));
}

// E's first release was due at 16390, but the press at 20 forces it out at 20, ahead of the new
// press byte; otherwise the two taps would merge into one. The second hold counts from its own
// press, so it ends at 16410.
TEST(ShortPresses, PressedAgainBeforeItsLateReleaseTheReleaseGoesFirst) {
  Keyboard k;
  k.presses.Press(kE, 0);
  k.presses.Release(kE, 10);
  k.presses.Press(kE, 20);
  k.presses.Release(kE, 30);
  k.presses.Until(kTick + 20);
  EXPECT_EQ(k.sent, (std::vector<Sent>{{0, 0x12}, {20, 0x92}, {20, 0x12}, {kTick + 20, 0x92}}));
}

// E is waiting for its late release and F7 is still down. Both end at 30, without their full tick,
// and the later Until must not release E a second time at 16390.
TEST(ShortPresses, LosingTheWindowLetsGoOfEverythingAtOnce) {
  Keyboard k;
  k.presses.Press(kE, 0);
  k.presses.Release(kE, 10);
  k.presses.Press(kF7, 20);
  k.presses.ReleaseAll(30);
  k.presses.Until(5 * kTick);
  EXPECT_EQ(k.sent, (std::vector<Sent>{{0, 0x12}, {20, 0x41}, {30, 0x92}, {30, 0xC1}}));
  EXPECT_FALSE(k.presses.Waiting());
}

}  // namespace
}  // namespace nd::input
