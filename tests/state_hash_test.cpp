// The state hash sees every byte of every field of the game's state and of what can be observed
// of the machine, and nothing that is a code address or padding.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "machine/snapshot.hpp"
#include "state/member_count.hpp"
#include "support/driver.hpp"

namespace nd {
namespace {

using machine::StateHash;
using pc::PC;

struct StateField {
  const char* name;
  size_t offset, bytes, initializers;
  bool hashed;
};

// clang-format off
#define ND_FIELD(f, hashed) \
  StateField{#f, offsetof(GameState, f), sizeof(GameState::f), \
             InitializersTakenBy<decltype(GameState::f)>(), hashed}
// clang-format on

// Every field of the state, in declaration order: all are hashed but the saved interrupt
// vectors, which are code addresses and differ from process to process.
constexpr StateField kFields[] = {
    ND_FIELD(ObjectTable, true),
    ND_FIELD(ParticlePool, true),
    ND_FIELD(RandomState, true),
    ND_FIELD(RowTable, true),
    ND_FIELD(KeyState, true),
    ND_FIELD(tick, true),
    ND_FIELD(paused, true),
    ND_FIELD(Options, true),
    ND_FIELD(RobotFlags, true),
    ND_FIELD(soundOn, true),
    ND_FIELD(SoundFlags, true),
    ND_FIELD(soundCounter, true),
    ND_FIELD(LabelFlags, true),
    ND_FIELD(FunctionKeyLatch, true),
    ND_FIELD(planetFrame, true),
    ND_FIELD(hyperCountLeft, true),
    ND_FIELD(hyperCountRight, true),
    ND_FIELD(scoreLeft, true),
    ND_FIELD(scoreRight, true),
    ND_FIELD(penX, true),
    ND_FIELD(penY, true),
    ND_FIELD(traceStep, true),
    ND_FIELD(traceLimit, true),
    ND_FIELD(traceHeading, true),
    ND_FIELD(traceFiring, true),
    ND_FIELD(stepX, true),
    ND_FIELD(stepY, true),
    ND_FIELD(accX, true),
    ND_FIELD(accY, true),
    ND_FIELD(hitRange, true),
    ND_FIELD(slotLimit, true),
    ND_FIELD(savedVideoMode, true),
    ND_FIELD(savedTimerVector, false),
    ND_FIELD(savedKeyboardVector, false),
};
#undef ND_FIELD

constexpr size_t ListedInitializers() {
  size_t n = 0;
  for (const StateField& f : kFields) n += f.initializers;
  return n;
}
static_assert(TakesExactlyInitializers<GameState, ListedInitializers()>(),
              "the test's list of the state's fields is not complete");

// A game under way, so that the fields hold the values of play.
class StateHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.StartGame();
    d.RunTicks(20);
    base = StateHash();
  }
  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(&g); }
  testing::Driver d{31};
  uint64_t base = 0;
};

TEST_F(StateHashTest, EveryByteOfEveryHashedFieldChangesIt) {
  for (const StateField& f : kFields) {
    if (!f.hashed) continue;
    for (size_t b = f.offset; b < f.offset + f.bytes; ++b) {
      for (unsigned char flip : {0x01, 0x80}) {
        Bytes()[b] ^= flip;
        EXPECT_NE(StateHash(), base) << f.name << " byte " << b - f.offset << " ^ " << int{flip};
        Bytes()[b] ^= flip;
      }
    }
  }
  EXPECT_EQ(StateHash(), base);
}

TEST_F(StateHashTest, CodeAddressesAndPaddingLeaveItAlone) {
  std::vector<bool> inField(sizeof(GameState), false);
  for (const StateField& f : kFields) {
    for (size_t b = f.offset; b < f.offset + f.bytes; ++b) inField[b] = true;
  }
  int padding = 0;
  for (size_t b = 0; b < sizeof(GameState); ++b) {
    if (inField[b]) continue;
    ++padding;
    Bytes()[b] ^= 0xFF;
    EXPECT_EQ(StateHash(), base) << "padding byte " << b;
    Bytes()[b] ^= 0xFF;
  }
  EXPECT_GT(padding, 0) << "the state has padding, before the vectors at least";
  g.savedTimerVector = +[] {};
  g.savedKeyboardVector = +[] {};
  EXPECT_EQ(StateHash(), base) << "the saved vectors";
  PC.SetVector(
      pc::kKeyboardVector, +[] {});
  EXPECT_EQ(StateHash(), base) << "the machine's vector table";
}

TEST_F(StateHashTest, EveryByteOfTheVideoMemoryChangesIt) {
  for (size_t b = 0; b < PC.video.size(); ++b) {
    PC.video[b] ^= 0x10;
    EXPECT_NE(StateHash(), base) << "video byte " << b;
    PC.video[b] ^= 0x10;
  }
  EXPECT_EQ(StateHash(), base);
}

// The machine alone, with no program: time, its ticks and the speaker each on their own.
TEST(StateHashMachine, TimeTicksAndTheSpeakerEachChangeIt) {
  PC.Reset();
  ResetGameState();
  PC.SetVector(
      pc::kTimerVector, +[] { PC.Out(0x20, 0x20); });
  const uint64_t start = StateHash();

  PC.RunUntil(100);  // no tick yet
  ASSERT_EQ(PC.TimerInterrupts(), 0u);
  const uint64_t later = StateHash();
  EXPECT_NE(later, start) << "the time";

  // The same moment with and without the tick that falls due before it.
  PC.Reset();
  PC.SetVector(
      pc::kTimerVector, +[] { PC.Out(0x20, 0x20); });
  PC.RunUntil(70'000);
  ASSERT_EQ(PC.TimerInterrupts(), 1u);
  const uint64_t ticked = StateHash();
  PC.Reset();
  PC.SetVector(
      pc::kTimerVector, +[] { PC.Out(0x20, 0x20); });
  PC.DisableInterrupts();
  PC.RunUntil(70'000);
  ASSERT_EQ(PC.TimerInterrupts(), 0u);
  ASSERT_EQ(PC.Now(), 70'000u);
  EXPECT_NE(StateHash(), ticked) << "the count of ticks";

  PC.Reset();
  const uint64_t quiet = StateHash();
  PC.Out(0x61, 0x02);
  EXPECT_NE(StateHash(), quiet) << "the speaker's port";
  PC.Out(0x61, 0x00);
  EXPECT_EQ(StateHash(), quiet);
  PC.Out(0x43, 0xB6);  // channel 2, low byte then high byte
  const uint64_t mode = StateHash();
  EXPECT_EQ(mode, quiet) << "the mode alone is not heard";
  PC.Out(0x42, 0x34);
  PC.Out(0x42, 0x12);
  ASSERT_EQ(PC.Pit2Divisor(), 0x1234);
  EXPECT_NE(StateHash(), quiet) << "the speaker's divisor";
}

}  // namespace
}  // namespace nd
