#pragma once
// The emulated PC: ports, timer, keyboard controller, video memory, BIOS data, interrupt vectors,
// the interrupt flag and a virtual clock counted in PIT input cycles. It knows nothing of any
// host. The foreground runs as a Task until a pace point; interrupts fall due in virtual time and
// are delivered at pace points, in time order, so a run is a pure function of its inputs.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/frame_arena.hpp"
#include "pc/pit_rate.hpp"
#include "pc/speaker_record.hpp"
#include "pc/task.hpp"

namespace nd::pc {

using Isr = void (*)();
using Entry = Task (*)();

inline constexpr uint64_t kNever = UINT64_MAX;
inline constexpr int kVideoBytes = 16'384;
inline constexpr int kTimerVector = 8;
inline constexpr int kKeyboardVector = 9;

struct KeyByte {
  uint64_t time;
  uint8_t byte;
};

enum class RunState : uint8_t {
  Running,    // the foreground is alive
  Exited,     // the program terminated (see exitStatus)
  Restarted,  // the program asked for a warm restart; the host decides what that means
  Finished,   // the outermost foreground routine returned (tests)
};

// BIOS data area offsets (segment 0x40).
namespace bda {
inline constexpr int kDisketteMotorBits = 0x3F;
inline constexpr int kDisketteTurnOff = 0x40;
inline constexpr int kTimeOfDay = 0x6C;  // 32-bit count, low word first
inline constexpr int kMidnight = 0x70;
inline constexpr int kResetFlag = 0x72;  // 16-bit
}  // namespace bda

// Everything about the machine that changes as it runs, as one copyable value; what the
// foreground's frames hold lives in the frame arena beside it.
struct MachineState {
  std::array<uint8_t, kVideoBytes> video{};  // the adapter's memory, drawn into directly
  bool videoPresent = true;                  // a host without a display clears this
  std::array<uint8_t, 256> biosData{};       // BIOS data area (segment 0x40)

  bool recordKeys = false;
  std::vector<KeyByte> deliveredKeys;  // every key byte delivered, when recordKeys is set
  // The speaker: every write that shapes its sound, for the renderer.
  std::vector<SpeakerEvent> speakerEvents;

  // Remembered writes to ports that have no effect here.
  uint8_t port3BF = 0xFF;
  uint8_t port3F2 = 0xFF;
  uint64_t endOfInterrupts = 0;  // 0x20 written to port 0x20
  // Pace points reached with interrupts disabled (a fault of the game code).
  uint64_t paceFaults = 0;

  // What the value holds outside itself: the queues, the records and the DOS text.
  size_t HeldBytes() const {
    return (keys_.size() + deliveredKeys.size()) * sizeof(KeyByte) +
           speakerEvents.size() * sizeof(SpeakerEvent) + dosOutput_.size();
  }

 protected:
  struct Counter {
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool highNext = false;
    uint8_t low = 0;
  };

  uint64_t now_ = 0;
  uint64_t wake_ = kNever;  // when the suspended foreground resumes
  uint64_t runLimit_ = 0;   // the time the host is running up to
  // The earliest time a pace cannot end at quietly: the next tick, the next key or just past
  // the run's end, kept whenever one of them changes so that a pace point compares once.
  uint64_t quietBefore_ = 1;
  bool halted_ = false;  // waiting for an interrupt
  bool interruptsEnabled_ = true;
  RunState state_ = RunState::Finished;
  int exitStatus_ = 0;

  // The outermost routine, owned by the machine; its frames are in the arena.
  Task::Handle foreground_;
  co::coroutine_handle<> resumePoint_;
  Entry pendingEntry_ = nullptr;

  std::vector<KeyByte> keys_;  // from keyHead_ on: queued and not yet delivered
  size_t keyHead_ = 0;
  uint64_t nextKeyTime_ = kNever;  // the time of keys_[keyHead_], kept for the pace points
  uint64_t lastKeyTime_ = 0;
  uint8_t port60_ = 0;
  uint8_t port61_ = 0;

  Counter counters_[3];
  uint32_t timer0Divisor_ = 65'536;
  uint64_t nextTimer_ = 65'536;
  uint64_t timerInterrupts_ = 0;
  uint16_t pit2Divisor_ = 0;

  uint8_t videoMode_ = 3;
  std::string dosOutput_;
  Isr vectors_[16] = {};
};

// Page-aligned, so that the fields the pace points read lie early in a page and never share
// their offset within a page with the frames (which FrameArena starts half a page in).
class alignas(4096) Pc : public MachineState {
 public:
  Pc() { Reset(); }
  ~Pc() { DropForeground(); }
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Power-on state: no foreground, standard timer rate, text mode, no key pending.
  void Reset();

  // ---- The CPU's interrupt flag.
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  void DisableInterrupts() { interruptsEnabled_ = false; }
  void EnableInterrupts() { interruptsEnabled_ = true; }

  // ---- I/O ports.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // ---- Video memory (MachineState::video) and BIOS video services.
  uint16_t ReadVideoWord(uint16_t offset) const;
  void WriteVideoWord(uint16_t offset, uint16_t value);
  uint8_t GetVideoMode() const { return videoMode_; }
  void SetVideoMode(uint8_t mode);

  // ---- BIOS data area (MachineState::biosData) and interrupt vectors.
  uint16_t BiosWord(int offset) const;
  void SetBiosWord(int offset, uint16_t value);
  uint32_t TimeOfDay() const;
  void SetTimeOfDay(uint32_t count);
  Isr GetVector(int n) const { return vectors_[n]; }
  void SetVector(int n, Isr isr) { vectors_[n] = isr; }

  // ---- DOS.
  void DosPrint(const char* dollarTerminated);  // INT 21h function 09h
  const std::string& DosOutput() const { return dosOutput_; }

  // ---- The program's life, as the host sees it.
  void Start(Entry entry);       // begins the foreground at virtual time Now()
  void RunUntil(uint64_t time);  // runs the foreground and the interrupts up to `time`
  RunState State() const { return state_; }
  int ExitStatus() const { return exitStatus_; }
  uint64_t Now() const { return now_; }
  uint64_t TimerInterrupts() const { return timerInterrupts_; }
  uint32_t Timer0Divisor() const { return timer0Divisor_; }
  // Virtual time at which the next timer interrupt falls due.
  uint64_t NextTimerInterrupt() const { return nextTimer_; }

  // ---- Keyboard input from the host. Times never go backwards and never lie in the past.
  void QueueKey(uint64_t time, uint8_t byte);

  // ---- The speaker (its writes are in MachineState::speakerEvents).
  uint8_t Port61() const { return port61_; }
  uint16_t Pit2Divisor() const { return pit2Divisor_; }

  // ---- The whole machine as a value, between two calls of RunUntil: the state and the used
  // part of the frame arena. Restoring drops the frames in use without running anything of
  // theirs (they own nothing) and brings back the ones copied, at their old addresses.
  const MachineState& Machine() const { return *this; }
  const FrameArena& Frames() const { return frames_; }
  void Restore(const MachineState& state, const std::byte* frames, FrameArena::Extent extent);
  // For the frames' own allocation.
  FrameArena& FrameMemory() { return frames_; }

  // ---- Called by the foreground.
  struct PaceAwaiter {
    Pc& pc;
    uint64_t cycles;
    // With nothing falling due, resuming at once is all a suspension would lead to.
    bool await_ready() const noexcept { return pc.PassQuietly(cycles); }
    void await_suspend(co::coroutine_handle<> h) noexcept { pc.Suspend(h, cycles); }
    void await_resume() const noexcept {}
  };
  // A pace point: the work since the last one took `cycles`; interrupts that fall due meanwhile
  // are delivered here. Interrupts must be enabled.
  PaceAwaiter Pace(uint64_t cycles) { return PaceAwaiter{*this, cycles}; }
  // A pace point that lasts until the next interrupt has been delivered (like HLT).
  PaceAwaiter WaitForInterrupt() { return PaceAwaiter{*this, kNever}; }
  // A pace point with nothing falling due during it: moves the clock on and returns true.
  // Otherwise it changes nothing and returns false, and the caller must co_await Pace(cycles).
  // A loop of many short paces tries this first and suspends only when it must.
  bool PassQuietly(uint64_t cycles) {
    uint64_t until = now_ + cycles;
    if (cycles == kNever || !interruptsEnabled_ || until >= quietBefore_) return false;
    now_ = until;
    return true;
  }

  struct LeaveAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(co::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
  };
  // Transfers control to `entry` for good: the current foreground is dropped.
  LeaveAwaiter TransferTo(Entry entry) {
    pendingEntry_ = entry;
    return {};
  }
  // Terminates the program (DOS exit).
  LeaveAwaiter Exit(int status) {
    Stop(RunState::Exited, status);
    return {};
  }

  // ---- Called by interrupt handlers.
  // Leaves the handler without returning from the interrupt: the interrupted foreground is
  // dropped, and `entry` starts with interrupts disabled.
  void RequestTransfer(Entry entry) { pendingEntry_ = entry; }
  // The machine's warm restart; nothing here touches the real computer.
  void WarmRestart() { Stop(RunState::Restarted, 0); }

  // ---- Test hooks.
  // Moves the clock without delivering anything, as if the foreground were busy with interrupts
  // disabled; what falls due is delivered at the next pace point.
  void AdvanceClock(uint64_t cycles) { now_ += cycles; }
  // Delivers at once every interrupt that is due, as a pace point would (interrupts enabled).
  void DeliverPending();

 private:
  void Suspend(co::coroutine_handle<> h, uint64_t cycles);
  void Stop(RunState state, int status);
  void KeepQuietBound();
  bool DeliverDue(uint64_t limit);  // false when a handler ended or transferred the foreground
  void DeliverKey(uint8_t byte);
  bool CallHandler(Isr isr);
  void BeginPendingEntry();
  void ResumeForeground();
  void WritePitControl(uint8_t value);
  void WritePitCount(int channel, uint8_t value);
  void SetCounter(int channel, uint16_t divisor);

  void DropForeground();

  FrameArena frames_;
};

// The one machine the game runs on.
extern Pc PC;

// Holds the timer and keyboard interrupts off for its lifetime; restores the interrupt flag it
// found, so guards nest.
class InterruptsOff {
 public:
  InterruptsOff() : wasEnabled_(PC.InterruptsEnabled()) { PC.DisableInterrupts(); }
  ~InterruptsOff() {
    if (wasEnabled_) PC.EnableInterrupts();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool wasEnabled_;
};

}  // namespace nd::pc
