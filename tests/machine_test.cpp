// The emulated PC: ports, the timer, key delivery, pace points and transfers of control.
#include <gtest/gtest.h>

#include <vector>

#include "pc/pc.hpp"
#include "pc/task.hpp"

namespace nd::pc {
namespace {

std::vector<char> gLog;
void TimerLogger() {
  gLog.push_back('T');
  PC.Out(0x20, 0x20);
}
void KeyLogger() {
  gLog.push_back(static_cast<char>(PC.In(0x60)));
  PC.Out(0x20, 0x20);
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PC.Reset();
    gLog.clear();
    PC.SetVector(kTimerVector, TimerLogger);
    PC.SetVector(kKeyboardVector, KeyLogger);
    PC.Out(0x43, 0x36);
    PC.Out(0x40, 0x06);
    PC.Out(0x40, 0x40);
  }
};

TEST_F(MachineTest, TimerFallsDueEveryDivisorCycles) {
  EXPECT_EQ(PC.Timer0Divisor(), 16390u);
  PC.RunUntil(16390 * 3 - 1);
  EXPECT_EQ(PC.TimerInterrupts(), 2u);
  PC.RunUntil(16390 * 3);
  EXPECT_EQ(PC.TimerInterrupts(), 3u);
  EXPECT_EQ(PC.endOfInterrupts, 3u);
}

TEST_F(MachineTest, DivisorZeroMeansFullCount) {
  PC.Out(0x43, 0x36);
  PC.Out(0x40, 0);
  PC.Out(0x40, 0);
  EXPECT_EQ(PC.Timer0Divisor(), 65536u);
}

TEST_F(MachineTest, KeyDueWithATickComesFirst) {
  PC.QueueKey(16390, 'a');
  PC.QueueKey(16391, 'b');
  PC.RunUntil(16390 * 2);
  EXPECT_EQ(std::string(gLog.begin(), gLog.end()), "aTbT");
}

TEST_F(MachineTest, NothingIsDeliveredWhileInterruptsAreOff) {
  PC.DisableInterrupts();
  PC.AdvanceClock(20000);
  PC.DeliverPending();
  EXPECT_TRUE(gLog.empty());
  PC.EnableInterrupts();
  PC.DeliverPending();
  EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(MachineTest, GuardsNestAndRestoreTheFlagTheyFound) {
  {
    InterruptsOff outer;
    {
      InterruptsOff inner;
      EXPECT_FALSE(PC.InterruptsEnabled());
    }
    EXPECT_FALSE(PC.InterruptsEnabled());
  }
  EXPECT_TRUE(PC.InterruptsEnabled());
}

TEST_F(MachineTest, UnknownPortsReadHighAndRememberedPortsKeepTheirWrite) {
  EXPECT_EQ(PC.In(0x123), 0xFF);
  PC.Out(0x3BF, 0);
  PC.Out(0x3F2, 0x0C);
  EXPECT_EQ(PC.port3BF, 0);
  EXPECT_EQ(PC.port3F2, 0x0C);
}

TEST_F(MachineTest, SpeakerRecordKeepsWritesThatShapeTheSound) {
  PC.AdvanceClock(100);
  PC.Out(0x61, 0x03);
  PC.Out(0x43, 0xB6);
  PC.Out(0x42, 0x80);
  PC.Out(0x42, 0x00);
  PC.Out(0x61, 0x83);  // keyboard acknowledge only: no change for the speaker
  ASSERT_EQ(PC.speakerEvents.size(), 3u);
  EXPECT_EQ(PC.speakerEvents[0].what, SpeakerWrite::Port61);
  EXPECT_EQ(PC.speakerEvents[1].what, SpeakerWrite::Pit2Control);
  EXPECT_EQ(PC.speakerEvents[2].what, SpeakerWrite::Pit2Count);
  EXPECT_EQ(PC.speakerEvents[2].value, 128);
  EXPECT_EQ(PC.speakerEvents[2].time, 100u);
  EXPECT_EQ(PC.Pit2Divisor(), 128);
}

TEST_F(MachineTest, AbsentVideoMemoryHoldsNothing) {
  PC.videoPresent = false;
  PC.WriteVideoWord(0x1000, 0x1000);
  EXPECT_EQ(PC.ReadVideoWord(0x1000), 0xFFFF);
  PC.videoPresent = true;
  PC.WriteVideoWord(0x1000, 0x1000);
  EXPECT_EQ(PC.ReadVideoWord(0x1000), 0x1000);
}

TEST_F(MachineTest, DosTextStopsAtDollar) {
  PC.DosPrint("Hello$ignored");
  EXPECT_EQ(PC.DosOutput(), "Hello");
}

// ---- The foreground.

int gSteps;
Task Worker() {
  for (;;) {
    ++gSteps;
    co_await PC.Pace(8195);
  }
}

TEST_F(MachineTest, ForegroundPacesInVirtualTime) {
  gSteps = 0;
  PC.Start(Worker);
  PC.RunUntil(8195 * 10);
  EXPECT_EQ(gSteps, 11);  // passes begin at 0, 8195, ..., 81950
  EXPECT_EQ(PC.TimerInterrupts(), 5u);
}

TEST_F(MachineTest, HostStepSizeDoesNotChangeTheRun) {
  gSteps = 0;
  PC.Start(Worker);
  for (uint64_t t = 0; t <= 1'000'000; t += 777) PC.RunUntil(t);
  PC.RunUntil(1'000'000);
  int fine = gSteps;
  uint64_t fineTicks = PC.TimerInterrupts();
  SetUp();
  gSteps = 0;
  PC.Start(Worker);
  PC.RunUntil(1'000'000);
  EXPECT_EQ(gSteps, fine);
  EXPECT_EQ(PC.TimerInterrupts(), fineTicks);
}

// Paces of 1000 cycles, each tried quietly first and awaited only where that fails.
std::vector<uint64_t> gLoudAt;
Task QuietFirst() {
  for (;;) {
    if (PC.PassQuietly(1000)) continue;
    gLoudAt.push_back(PC.Now());
    co_await PC.Pace(1000);
  }
}

TEST_F(MachineTest, QuietPacesStopShortOfAnythingFallingDue) {
  gLoudAt.clear();
  PC.QueueKey(5500, 'k');
  PC.Start(QuietFirst);
  PC.RunUntil(20'000);
  // Failing at 5000 (the key), 16000 (the tick at 16390) and 20000 (the run's end) with the
  // clock left where it was; a pace may end exactly at the run's end.
  EXPECT_EQ(gLoudAt, (std::vector<uint64_t>{5000, 16'000, 20'000}));
  EXPECT_EQ(std::string(gLog.begin(), gLog.end()), "kT");
  EXPECT_EQ(PC.Now(), 20'000u);
  PC.DisableInterrupts();
  EXPECT_FALSE(PC.PassQuietly(1));
  EXPECT_FALSE(PC.PassQuietly(0));
  PC.EnableInterrupts();
  EXPECT_FALSE(PC.PassQuietly(kNever));
  EXPECT_EQ(PC.Now(), 20'000u);
}

// The same, with the foreground making the timer count 2000 at 3000.
Task QuietFirstReprogramming() {
  for (;;) {
    if (PC.Now() == 3000) {
      PC.Out(0x43, 0x36);
      PC.Out(0x40, 0xD0);
      PC.Out(0x40, 0x07);
    }
    if (PC.PassQuietly(1000)) continue;
    gLoudAt.push_back(PC.Now());
    co_await PC.Pace(1000);
  }
}

// What falls due may come sooner during a run or between runs: a shorter timer count, a key
// queued, a nearer end of the run.
TEST_F(MachineTest, QuietPacesSeeWhatChangesDuringAndBetweenRuns) {
  gLoudAt.clear();
  PC.Start(QuietFirstReprogramming);
  PC.RunUntil(8000);
  EXPECT_EQ(gLoudAt, (std::vector<uint64_t>{4000, 6000, 8000}));  // ticks at 5000 and 7000
  EXPECT_EQ(std::string(gLog.begin(), gLog.end()), "TT");

  SetUp();
  gLoudAt.clear();
  PC.Start(QuietFirst);
  PC.RunUntil(10'000);
  PC.QueueKey(13'500, 'j');
  PC.RunUntil(15'000);
  PC.Out(0x43, 0x36);
  PC.Out(0x40, 0xD0);  // 2000 from now, sooner than the tick at 16390
  PC.Out(0x40, 0x07);
  PC.RunUntil(16'500);
  PC.RunUntil(16'000);  // a run that ends before the clock moves nothing on
  EXPECT_EQ(gLoudAt, (std::vector<uint64_t>{10'000, 13'000, 15'000, 16'000}));
  EXPECT_EQ(std::string(gLog.begin(), gLog.end()), "j");
  EXPECT_EQ(PC.Now(), 16'500u);
}

// A handler that leaves the interrupted foreground for good.
bool gAbandonedResumed;
bool gNewStarted;
bool gNewStartedWithInterruptsOff;
struct Sentinel {
  ~Sentinel() { gLog.push_back('~'); }
};
Task Abandoned() {
  Sentinel s;
  for (;;) {
    co_await PC.Pace(1000);
    gAbandonedResumed = true;
  }
}
Task Successor() {
  gNewStarted = true;
  gNewStartedWithInterruptsOff = !PC.InterruptsEnabled();
  PC.EnableInterrupts();
  for (;;) co_await PC.WaitForInterrupt();
}
void TransferringIsr() {
  PC.Out(0x20, 0x20);
  gLog.push_back('X');
  PC.RequestTransfer(Successor);
}

TEST_F(MachineTest, TransferFromAHandlerDropsTheForeground) {
  gAbandonedResumed = gNewStarted = gNewStartedWithInterruptsOff = false;
  PC.Start(Abandoned);
  PC.RunUntil(500);
  PC.SetVector(kTimerVector, TransferringIsr);
  PC.QueueKey(16390, 'k');  // falls due with the tick, so it is delivered first
  PC.RunUntil(16390);
  EXPECT_TRUE(gNewStarted);
  EXPECT_TRUE(gNewStartedWithInterruptsOff);
  EXPECT_EQ(std::string(gLog.begin(), gLog.end()), "kX~");
  gAbandonedResumed = false;
  PC.SetVector(kTimerVector, TimerLogger);
  PC.RunUntil(16390 * 3);
  EXPECT_FALSE(gAbandonedResumed);
  EXPECT_EQ(PC.State(), RunState::Running);
}

Task Exiting() {
  co_await PC.Pace(10);
  co_await PC.Exit(3);
  ADD_FAILURE() << "resumed after exit";
}

TEST_F(MachineTest, ExitStopsEverything) {
  PC.Start(Exiting);
  PC.RunUntil(100000);
  EXPECT_EQ(PC.State(), RunState::Exited);
  EXPECT_EQ(PC.ExitStatus(), 3);
  EXPECT_EQ(PC.TimerInterrupts(), 0u);
}

}  // namespace
}  // namespace nd::pc
