// The foreground's frames: where they live, how control passes between them, and what a
// snapshot and the state hash make of them.
#include "pc/frame_arena.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/snapshot.hpp"
#include "pc/pc.hpp"
#include "pc/task.hpp"
#include "state/game_state.hpp"

namespace nd::pc {
namespace {

TEST(FrameArena, FramesFreedOutOfOrderComeBackWhenThoseAboveHaveGone) {
  auto arena = std::make_unique<FrameArena>();
  void* a = arena->Allocate(40);
  void* b = arena->Allocate(1);
  void* c = arena->Allocate(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % FrameArena::kAlign, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % FrameArena::kAlign, 0u);
  EXPECT_GE(static_cast<char*>(b) - static_cast<char*>(a), 40);
  const size_t afterAll = arena->Filled().used;
  arena->Free(b);  // below a live frame: only marked
  EXPECT_EQ(arena->Filled().used, afterAll);
  arena->Free(c);  // the top, and b under it, both go
  void* again = arena->Allocate(1);
  EXPECT_EQ(again, b);
  arena->Free(again);
  arena->Free(a);
  EXPECT_EQ(arena->Filled().used, 0u);
  EXPECT_EQ(arena->Allocate(8), a);
}

TEST(FrameArenaDeathTest, OverflowStopsTheProgramWithAMessage) {
  auto arena = std::make_unique<FrameArena>();
  arena->Allocate(FrameArena::kBytes / 2);
  EXPECT_DEATH(arena->Allocate(FrameArena::kBytes / 2), "coroutine frame arena is full");
}

std::string gTrace;

Task Inner(int depth) {
  gTrace += 'i';
  co_await PC.Pace(100);
  if (depth > 0) co_await Inner(depth - 1);
  gTrace += 'o';
}

Task Outer() {
  gTrace += '<';
  co_await Inner(2);
  co_await Inner(0);
  gTrace += '>';
}

class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    PC.Reset();
    ResetGameState();
    gTrace.clear();
    PC.Out(0x43, 0x34);  // no timer interrupts: only the pace points decide
  }
};

TEST_F(Frames, NestedRoutinesRunInOrderWithTheirFramesInTheArena) {
  const size_t before = PC.Frames().Filled().used;
  PC.Start(Outer);
  PC.RunUntil(250);  // inside the third Inner, two below Outer
  EXPECT_EQ(gTrace, "<iii");
  EXPECT_GT(PC.Frames().Filled().used, before + 3 * sizeof(void*));
  PC.RunUntil(1000);
  EXPECT_EQ(gTrace,
            "<iiiooo"
            "io>");
  EXPECT_EQ(PC.State(), RunState::Finished);
  PC.Reset();  // the finished outermost frame goes too
  EXPECT_EQ(PC.Frames().Filled().used, before);
}

TEST_F(Frames, LoadBringsBackAChainOfFramesInTheMiddle) {
  PC.Start(Outer);
  PC.RunUntil(150);
  machine::Snapshot snapshot;
  machine::Save(snapshot);
  const std::string traceAtSave = gTrace;
  PC.RunUntil(1000);
  const std::string rest = gTrace.substr(traceAtSave.size());
  machine::Load(snapshot);
  EXPECT_EQ(PC.Now(), 150u);
  gTrace = traceAtSave;
  PC.RunUntil(1000);
  EXPECT_EQ(gTrace, traceAtSave + rest);
  EXPECT_EQ(PC.State(), RunState::Finished);
}

// Each change to something that can be seen changes the hash; code addresses do not count.
TEST_F(Frames, StateHashSeesWhatIsObservableAndNotCodeAddresses) {
  struct Case {
    const char* what;
    void (*change)();
  };
  const Case cases[] = {
      {"a ship's x", [] { g.ObjectTable.x[0] = 1; }},
      {"a torpedo's life", [] { g.ObjectTable.energy[15] = -1; }},
      {"a particle", [] { g.ParticlePool.vy[89] = 7; }},
      {"the generator", [] { g.RandomState.r5 = 9; }},
      {"a key held", [] { g.KeyState[0x41] = 0x41; }},
      {"the pause", [] { g.paused = 1; }},
      {"a score", [] { g.scoreRight = 1; }},
      {"the phaser's trace", [] { g.slotLimit = 3; }},
      {"the saved video mode", [] { g.savedVideoMode = 3; }},
      {"the last byte of video", [] { PC.video[kVideoBytes - 1] = 1; }},
      {"the time", [] { PC.AdvanceClock(1); }},
      {"the speaker's gate", [] { PC.Out(0x61, 1); }},
  };
  const uint64_t base = machine::StateHash();
  for (const Case& c : cases) {
    machine::Snapshot snapshot;
    machine::Save(snapshot);
    c.change();
    EXPECT_NE(machine::StateHash(), base) << c.what;
    machine::Load(snapshot);
    EXPECT_EQ(machine::StateHash(), base) << c.what;
  }
  g.savedTimerVector = [] {};
  g.savedKeyboardVector = [] {};
  EXPECT_EQ(machine::StateHash(), base);
}

}  // namespace
}  // namespace nd::pc
