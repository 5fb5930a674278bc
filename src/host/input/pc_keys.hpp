#pragma once
// The PC side of the keyboard, without any host library: which bytes a key sends when it goes
// down and up, and the typematic repeat of a held key.
#include <cstdint>
#include <functional>
#include <vector>

namespace nd::input {

// A key of the PC keyboard: its scan code, bit 8 set for the grey keys that send 0xE0 first.
// Two keys have sequences of their own.
using PcKey = uint16_t;
inline constexpr PcKey kNoKey = 0;
inline constexpr PcKey kExtended = 0x100;
inline constexpr PcKey kPrintScreen = 0x200;  // E0 2A E0 37, up E0 B7 E0 AA
inline constexpr PcKey kPause = 0x201;        // E1 1D 45 E1 9D C5 on the press, nothing after

// A few bytes a key sends in one go.
struct KeyBytes {
  uint8_t bytes[6] = {};
  int count = 0;
  const uint8_t* begin() const { return bytes; }
  const uint8_t* end() const { return bytes + count; }
};

KeyBytes MakeBytes(PcKey key);
KeyBytes BreakBytes(PcKey key);

// The keyboard's own repeat: a held key sends its make code again after half a second and then
// about 10.9 times a second, as a PC keyboard does after power-on. Only the key pressed last
// repeats; it stops when it is released, even while older keys are still held.
inline constexpr uint64_t kTypematicDelay = 596'591;   // 500 ms of PIT input cycles
inline constexpr uint64_t kTypematicPeriod = 109'466;  // 1 / 10.9 s

// Held keys and their repeat, in virtual time. Every byte goes to the sink with the time it is
// due; times handed in never go backwards.
class Typematic {
 public:
  using Sink = std::function<void(uint64_t time, uint8_t byte)>;
  explicit Typematic(Sink sink) : sink_(std::move(sink)) {}

  void Press(PcKey key, uint64_t time);
  void Release(PcKey key, uint64_t time);
  // Lets go of everything held, oldest first: the window lost the keyboard.
  void ReleaseAll(uint64_t time);
  // Sends every repeat due at or before `time`.
  void RepeatUntil(uint64_t time);

  bool Held(PcKey key) const;
  const std::vector<PcKey>& HeldKeys() const { return held_; }

 private:
  void Send(const KeyBytes& bytes, uint64_t time);

  Sink sink_;
  std::vector<PcKey> held_;
  PcKey repeating_ = kNoKey;
  uint64_t nextRepeat_ = 0;
};

}  // namespace nd::input
