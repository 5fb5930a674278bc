/*
 * Turns key presses and releases into scan code bytes and hands them to the sink with their due
 * times. Press, Release and ReleaseAll first send the repeats that have fallen due, so the bytes
 * leave in time order. The list of held keys and the one repeating key are the shared state: a
 * release of a key that is not held sends nothing.
 */
#include "host/input/pc_keys.hpp"

#include <algorithm>

namespace nd::input {

namespace {

KeyBytes Bytes(std::initializer_list<uint8_t> list) {
  KeyBytes k;
  for (uint8_t b : list) k.bytes[k.count++] = b;
  return k;
}

}  // namespace

KeyBytes MakeBytes(PcKey key) {
  switch (key) {
    case kNoKey:
      return {};
    case kPrintScreen:
      return Bytes({0xE0, 0x2A, 0xE0, 0x37});
    case kPause:
      return Bytes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    default:
      // Grey Up, 0x148, makes E0 48 here and breaks as E0 C8 in BreakBytes, which sets the top bit
      // of the code.
      if (key & kExtended) return Bytes({0xE0, static_cast<uint8_t>(key & 0x7F)});
      return Bytes({static_cast<uint8_t>(key & 0x7F)});
  }
}

KeyBytes BreakBytes(PcKey key) {
  switch (key) {
    case kNoKey:
    case kPause:  // the whole press and release travel in the make sequence
      return {};
    case kPrintScreen:
      return Bytes({0xE0, 0xB7, 0xE0, 0xAA});
    default:
      if (key & kExtended) return Bytes({0xE0, static_cast<uint8_t>((key & 0x7F) | 0x80)});
      return Bytes({static_cast<uint8_t>((key & 0x7F) | 0x80)});
  }
}

void Typematic::Send(const KeyBytes& bytes, uint64_t time) {
  for (uint8_t b : bytes) sink_(time, b);
}

bool Typematic::Held(PcKey key) const {
  return std::find(held_.begin(), held_.end(), key) != held_.end();
}

void Typematic::Press(PcKey key, uint64_t time) {
  if (key == kNoKey) return;
  RepeatUntil(time);
  Send(MakeBytes(key), time);
  if (key == kPause) return;  // no break code, no repeat: it is never held
  // A key pressed again while held sends its make code and restarts the delay, but is listed once,
  // so one release clears it.
  if (!Held(key)) held_.push_back(key);
  repeating_ = key;
  nextRepeat_ = time + kTypematicDelay;
}

void Typematic::Release(PcKey key, uint64_t time) {
  if (!Held(key)) return;  // a press we never saw, or one already let go at a focus loss
  RepeatUntil(time);
  held_.erase(std::find(held_.begin(), held_.end(), key));
  if (repeating_ == key) repeating_ = kNoKey;
  Send(BreakBytes(key), time);
}

void Typematic::ReleaseAll(uint64_t time) {
  RepeatUntil(time);
  repeating_ = kNoKey;
  std::vector<PcKey> held = std::move(held_);
  held_.clear();
  for (PcKey key : held) Send(BreakBytes(key), time);
}

void Typematic::RepeatUntil(uint64_t time) {
  if (repeating_ == kNoKey) return;
  // After a press at 0, repeats are due at 596591 and 706057; a late call sends both, each stamped
  // with its own due time.
  while (nextRepeat_ <= time) {
    Send(MakeBytes(repeating_), nextRepeat_);
    nextRepeat_ += kTypematicPeriod;
  }
}

}  // namespace nd::input
