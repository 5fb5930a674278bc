#include "host/replay/keyframes.hpp"

#include <algorithm>
#include <utility>

#include "pc/pc.hpp"

namespace nd::host {

using pc::PC;

void Keyframes::Add(uint64_t tick, size_t fed, size_t delivered) {
  Keyframe k;
  k.tick = tick;
  k.fed = fed;
  k.delivered = delivered;
  // What the machine keeps for its host (the speaker's writes, the keys delivered) belongs to
  // the moment shown, not to the keyframe: a loaded keyframe starts with both empty.
  std::vector<pc::SpeakerEvent> speaker;
  std::vector<pc::KeyByte> keys;
  std::swap(speaker, PC.speakerEvents);
  std::swap(keys, PC.deliveredKeys);
  machine::Save(k.snapshot);
  std::swap(speaker, PC.speakerEvents);
  std::swap(keys, PC.deliveredKeys);
  k.snapshot.frames.shrink_to_fit();
  bytes_ += BytesOf(k);
  frames_.push_back(std::move(k));
  while (bytes_ > budget_ && frames_.size() > 1) Thin();
}

// Keeps the keyframes on the doubled spacing (the first, at tick 0, among them).
void Keyframes::Thin() {
  spacing_ *= 2;
  std::deque<Keyframe> kept;
  bytes_ = 0;
  for (Keyframe& k : frames_) {
    if (k.tick % spacing_ != 0) continue;
    bytes_ += BytesOf(k);
    kept.push_back(std::move(k));
  }
  frames_ = std::move(kept);
}

const Keyframe* Keyframes::AtOrBefore(uint64_t tick) const {
  auto after = std::upper_bound(frames_.begin(), frames_.end(), tick,
                                [](uint64_t t, const Keyframe& k) { return t < k.tick; });
  return after == frames_.begin() ? nullptr : &*(after - 1);
}

}  // namespace nd::host
