// The keyboard handler and key state.
#include "machine/keyboard.hpp"

#include <gtest/gtest.h>

#include "support/game_fixture.hpp"

namespace nd {
namespace {

using pc::PC;

class KeyboardTest : public testing::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    PC.SetVector(pc::kKeyboardVector, KeyboardIsr);
  }
  void Send(uint8_t byte) {
    PC.QueueKey(PC.Now(), byte);
    PC.DeliverPending();
  }
};

TEST_F(KeyboardTest, MakeAndBreakCodesAreRemembered) {
  Send(0x1E);
  EXPECT_EQ(g.KeyState[0x1E], 0x1E);
  EXPECT_TRUE(KeyDown(0x1E));
  Send(0x9E);
  EXPECT_EQ(g.KeyState[0x1E], 0x9E);
  EXPECT_FALSE(KeyDown(0x1E));
  EXPECT_EQ(PC.endOfInterrupts, 2u);
}

TEST_F(KeyboardTest, ExtendedKeysCountAsTheirBaseKeys) {
  Send(0xE0);
  EXPECT_EQ(g.KeyState[0x60], 0xE0);
  EXPECT_FALSE(KeyDown(0x60));
  Send(0x48);  // grey up arrow: the keypad's 8
  EXPECT_TRUE(KeyDown(0x48));
}

TEST_F(KeyboardTest, EveryByteIsAcknowledged) {
  Send(0x10);
  EXPECT_EQ(PC.Port61() & 0x80, 0);  // pulsed, then put back
}

TEST_F(KeyboardTest, CtrlAltDelRestartsInAnyOrder) {
  const uint8_t orders[][3] = {{0x1D, 0x38, 0x53}, {0x53, 0x1D, 0x38}};
  for (const auto& order : orders) {
    SetUp();
    PC.Start([]() -> pc::Task {
      for (;;) co_await pc::PC.WaitForInterrupt();
    });
    PC.RunUntil(0);
    for (int i = 0; i < 3; ++i) PC.QueueKey(PC.Now(), order[i]);
    PC.RunUntil(10);
    EXPECT_EQ(PC.State(), pc::RunState::Restarted);
    EXPECT_EQ(PC.BiosWord(pc::bda::kResetFlag), 0x1234);
  }
}

// The restart test follows every byte: with Ctrl, Alt and Del all reading held, any byte
// restarts, a release of another key or a prefix byte as much as a press; a release of one of
// the three does not.
TEST_F(KeyboardTest, RestartTestFollowsBreakCodesToo) {
  struct Case {
    uint8_t byte;
    bool restarts;
  };
  const Case cases[] = {{0x9E, true},  {0xE0, true},  {0x1E, true}, {0x53, true},
                        {0xD3, false}, {0x9D, false}, {0xB8, false}};
  for (const Case& c : cases) {
    SetUp();
    PC.Start([]() -> pc::Task {
      for (;;) co_await pc::PC.WaitForInterrupt();
    });
    PC.RunUntil(0);
    for (uint8_t held : {0x1D, 0x38, 0x53}) g.KeyState[held] = held;
    PC.QueueKey(PC.Now(), c.byte);
    PC.RunUntil(10);
    EXPECT_EQ(PC.State() == pc::RunState::Restarted, c.restarts) << int{c.byte};
    EXPECT_EQ(PC.BiosWord(pc::bda::kResetFlag) == 0x1234, c.restarts) << int{c.byte};
  }
}

TEST_F(KeyboardTest, ClearedKeysReadReleasedUntilTheirNextMakeCode) {
  Send(0x12);
  ClearKeyState();
  EXPECT_FALSE(KeyDown(0x12));
  for (int k = 0; k < 128; ++k) EXPECT_EQ(g.KeyState[k], 0x80);
  Send(0x12);
  EXPECT_TRUE(KeyDown(0x12));
}

}  // namespace
}  // namespace nd
