/*
 * Runs the game's foreground coroutine and its interrupt handlers against one virtual clock, now_.
 * RunUntil is the central loop: it begins a pending entry, delivers the keys and ticks due by the
 * foreground's wake time, then resumes the foreground until its next pace point. Suspend leaves
 * the resume handle and the wake time for that loop to pick up. Handlers are plain calls that
 * finish before the foreground goes on. Code that changes nextTimer_, nextKeyTime_ or runLimit_
 * must call KeepQuietBound afterwards, or PassQuietly would compare against a stale bound.
 */
#include "pc/pc.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nd::pc {

Pc PC;

namespace {

// Timer counts in a day at the standard divisor: 1,573,040 ticks of 65,536 cycles at 1,193,182 Hz
// come to just under 86,400 seconds.
constexpr uint32_t kOneDay = 0x1800B0;

// Stand-ins for the BIOS's own handlers, which run until the game installs its own.
void BiosTimerIsr() {
  uint32_t count = PC.TimeOfDay() + 1;
  if (count >= kOneDay) {
    count = 0;
    PC.biosData[bda::kMidnight] = 1;
  }
  PC.SetTimeOfDay(count);
  PC.Out(0x20, 0x20);
}

void BiosKeyboardIsr() {
  PC.In(0x60);
  uint8_t control = PC.In(0x61);
  // Pulses bit 7 to acknowledge the byte, then puts the port back as it was. Bits 0 and 1 keep
  // their values, so Out records no speaker event.
  PC.Out(0x61, control | 0x80);
  PC.Out(0x61, control);
  PC.Out(0x20, 0x20);
}

}  // namespace

void* AllocateFrame(std::size_t size) {
  return PC.FrameMemory().Allocate(size);
}

void FreeFrame(void* frame) {
  PC.FrameMemory().Free(frame);
}

void Pc::Reset() {
  // Must come before the assignment, which overwrites foreground_ and would lose the handle with
  // its frames still allocated.
  DropForeground();
  static_cast<MachineState&>(*this) = MachineState{};
  vectors_[kTimerVector] = BiosTimerIsr;
  vectors_[kKeyboardVector] = BiosKeyboardIsr;
}

void Pc::DropForeground() {
  if (foreground_) std::exchange(foreground_, {}).destroy();
  // The resume point may lie in a routine nested inside the one just destroyed, so keeping it
  // would leave a dangling handle.
  resumePoint_ = {};
}

void Pc::Restore(const MachineState& state, const std::byte* frames, FrameArena::Extent extent) {
  // The coroutine handles in the state point into the arena, so state and frames must be copies
  // from the same moment.
  static_cast<MachineState&>(*this) = state;
  frames_.Restore(frames, extent);
}

// ---- Ports.

uint8_t Pc::In(uint16_t port) {
  switch (port) {
    case 0x60:
      return port60_;
    case 0x61:
      return port61_;
    default:
      return 0xFF;
  }
}

void Pc::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x20:
      if (value == 0x20) ++endOfInterrupts;
      break;
    case 0x40:
      WritePitCount(0, value);
      break;
    case 0x42:
      WritePitCount(2, value);
      break;
    case 0x43:
      WritePitControl(value);
      break;
    case 0x61:
      if ((value ^ port61_) & 0x03) speakerEvents.push_back({now_, SpeakerWrite::Port61, value});
      port61_ = value;
      break;
    case 0x3BF:
      port3BF = value;
      break;
    case 0x3F2:
      port3F2 = value;
      break;
    default:
      break;
  }
}

void Pc::WritePitControl(uint8_t value) {
  // Bits 6-7 pick the counter and bits 4-5 the access: 0xB6 gives counter 2 and access 3, so the
  // next count byte is the low one.
  int channel = value >> 6;
  uint8_t access = (value >> 4) & 3;
  if (channel == 3 || channel == 1 || access == 0) return;  // read-back, counter 1 and latches
  Counter& c = counters_[channel];
  c.access = access;
  c.highNext = access == 2;
  if (channel == 0) {
    nextTimer_ = kNever;  // the counter waits for its new count
    KeepQuietBound();
  }
  if (channel == 2) speakerEvents.push_back({now_, SpeakerWrite::Pit2Control, value});
}

void Pc::WritePitCount(int channel, uint8_t value) {
  Counter& c = counters_[channel];
  switch (c.access) {
    case 1:
      SetCounter(channel, value);
      break;
    case 2:
      SetCounter(channel, static_cast<uint16_t>(value << 8));
      break;
    default:
      if (!c.highNext) {
        // A low byte alone changes no count: 0x00 then 0x40 loads 0x4000, or 16,384 cycles, on the
        // second write.
        c.low = value;
        c.highNext = true;
      } else {
        c.highNext = false;
        SetCounter(channel, static_cast<uint16_t>(c.low | (value << 8)));
      }
  }
}

void Pc::SetCounter(int channel, uint16_t divisor) {
  if (channel == 0) {
    timer0Divisor_ = divisor ? divisor : 65'536;
    nextTimer_ = now_ + timer0Divisor_;
    KeepQuietBound();
  } else {
    pit2Divisor_ = divisor;
    speakerEvents.push_back({now_, SpeakerWrite::Pit2Count, divisor});
  }
}

// ---- Memory.

uint16_t Pc::ReadVideoWord(uint16_t offset) const {
  if (!videoPresent) return 0xFFFF;  // no memory answers: the bus floats high
  // Rounds down to an even offset and wraps at 16 KB, so offset + 1 stays inside the array: 0x4001
  // becomes 0 and 0x3FFF becomes 0x3FFE.
  offset &= kVideoBytes - 2;
  return static_cast<uint16_t>(video[offset] | (video[offset + 1] << 8));
}

void Pc::WriteVideoWord(uint16_t offset, uint16_t value) {
  if (!videoPresent) return;
  offset &= kVideoBytes - 2;
  video[offset] = static_cast<uint8_t>(value);
  video[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Pc::SetVideoMode(uint8_t mode) {
  videoMode_ = mode;
  if (mode == 6 && videoPresent) video.fill(0);
}

uint16_t Pc::BiosWord(int offset) const {
  return static_cast<uint16_t>(biosData[offset] | (biosData[offset + 1] << 8));
}

void Pc::SetBiosWord(int offset, uint16_t value) {
  biosData[offset] = static_cast<uint8_t>(value);
  biosData[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Pc::TimeOfDay() const {
  return BiosWord(bda::kTimeOfDay) | (uint32_t{BiosWord(bda::kTimeOfDay + 2)} << 16);
}

void Pc::SetTimeOfDay(uint32_t count) {
  SetBiosWord(bda::kTimeOfDay, static_cast<uint16_t>(count));
  SetBiosWord(bda::kTimeOfDay + 2, static_cast<uint16_t>(count >> 16));
}

void Pc::DosPrint(const char* text) {
  for (; *text && *text != '$'; ++text) dosOutput_ += *text;
}

// ---- Keyboard input.

void Pc::QueueKey(uint64_t time, uint8_t byte) {
  time = std::max({time, now_, lastKeyTime_});
  lastKeyTime_ = time;
  if (keyHead_ > 0 && keyHead_ * 2 >= keys_.size()) {  // the delivered half goes
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(keyHead_));
    keyHead_ = 0;
  }
  keys_.push_back({time, byte});
  nextKeyTime_ = keys_[keyHead_].time;
  KeepQuietBound();
}

// ---- Running.

void Pc::Start(Entry entry) {
  pendingEntry_ = entry;
  state_ = RunState::Running;
  interruptsEnabled_ = true;
}

void Pc::KeepQuietBound() {
  // The bound is exclusive: a limit of 100 gives 101, so a pace may end quietly at 100. Adding 1
  // to kNever would wrap to 0.
  uint64_t pastRun = runLimit_ == kNever ? kNever : runLimit_ + 1;
  quietBefore_ = std::min({pastRun, nextTimer_, nextKeyTime_});
}

void Pc::Stop(RunState state, int status) {
  state_ = state;
  exitStatus_ = status;
}

void Pc::Suspend(co::coroutine_handle<> h, uint64_t cycles) {
  resumePoint_ = h;
  if (!interruptsEnabled_) {
    ++paceFaults;
#ifndef NDEBUG
    std::fprintf(stderr, "novaduel: pace point reached with interrupts disabled\n");
    std::abort();
#endif
  }
  halted_ = cycles == kNever;
  wake_ = halted_ ? kNever : now_ + cycles;
}

void Pc::BeginPendingEntry() {
  Entry entry = pendingEntry_;
  pendingEntry_ = nullptr;
  DropForeground();  // the abandoned foreground, every frame of it
  halted_ = false;
  wake_ = now_;
  foreground_ = entry().Release();
}

void Pc::ResumeForeground() {
  co::coroutine_handle<> h = std::exchange(resumePoint_, {});
  // Stays kNever unless the foreground reaches Suspend. A return, exit or transfer leaves no
  // resume point, and RunUntil handles those at the top of its loop.
  wake_ = kNever;
  RunRoutines(h ? h : foreground_);
}

bool Pc::CallHandler(Isr isr) {
  interruptsEnabled_ = false;
  if (isr) isr();
  // Returning here leaves the flag off, which holds back further deliveries until RunUntil has
  // acted on the transfer or exit.
  if (pendingEntry_ || state_ == RunState::Exited || state_ == RunState::Restarted) return false;
  interruptsEnabled_ = true;  // the return from the interrupt restores the flag
  if (halted_) {
    halted_ = false;
    wake_ = now_;
  }
  return true;
}

void Pc::DeliverKey(uint8_t byte) {
  if (++keyHead_ == keys_.size()) {
    keys_.clear();
    keyHead_ = 0;
    nextKeyTime_ = kNever;
  } else {
    nextKeyTime_ = keys_[keyHead_].time;
  }
  KeepQuietBound();
  port60_ = byte;
  if (recordKeys) deliveredKeys.push_back({now_, byte});
}

bool Pc::DeliverDue(uint64_t limit) {
  for (;;) {
    uint64_t keyTime = nextKeyTime_;
    uint64_t next = std::min(keyTime, nextTimer_);
    // A halted foreground woken by the last handler runs before anything later is delivered.
    if (next == kNever || next > std::min(limit, wake_) || !interruptsEnabled_) return true;
    // The clock may already be past the due time, for instance after AdvanceClock, and must not
    // run back.
    now_ = std::max(now_, next);
    Isr isr;
    if (keyTime <= nextTimer_) {  // a key byte due with a tick comes first
      DeliverKey(keys_[keyHead_].byte);
      isr = vectors_[kKeyboardVector];
    } else {
      // Counts from the due time, not from now_, so late ticks are not lost: one due at 65,536 but
      // delivered at 70,000 puts the next at 131,072. This precedes the handler, which may
      // reprogram counter 0 and so set nextTimer_ itself.
      nextTimer_ += timer0Divisor_;
      KeepQuietBound();
      ++timerInterrupts_;
      isr = vectors_[kTimerVector];
    }
    if (!CallHandler(isr)) return false;
  }
}

void Pc::DeliverPending() {
  // The result can be dropped: pendingEntry_ or state_ holds what a handler asked for until the
  // next RunUntil.
  DeliverDue(now_);
}

void Pc::RunUntil(uint64_t time) {
  runLimit_ = time;
  KeepQuietBound();
  for (;;) {
    // Checked before pendingEntry_, so an exit or restart discards a transfer still waiting. The
    // clock stays where the program stopped.
    if (state_ == RunState::Exited || state_ == RunState::Restarted) {
      DropForeground();
      pendingEntry_ = nullptr;
      return;
    }
    if (pendingEntry_) {
      state_ = RunState::Running;
      BeginPendingEntry();
    }
    if (state_ == RunState::Running && (!foreground_ || foreground_.done())) {
      state_ = RunState::Finished;
    }
    bool alive = state_ == RunState::Running;
    // With time 1,000, a wake at 400 and a tick at 600, the limit is 400: the foreground resumes
    // first and the tick waits for a later pass.
    uint64_t limit = alive ? std::min(time, wake_) : time;
    if (!DeliverDue(limit)) continue;
    if (!alive || wake_ > time) {
      // wake_ is kept, so a pace ending beyond this run is resumed by a later call.
      now_ = std::max(now_, time);
      return;
    }
    now_ = std::max(now_, wake_);
    ResumeForeground();
  }
}

}  // namespace nd::pc
