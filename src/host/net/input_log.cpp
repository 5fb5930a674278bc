/*
 * Keeps the two directions of the key exchange consistent. Fill repeats the keys from the
 * acknowledged count on, so a later packet makes good a lost one, and Take passes over the repeats
 * by sequence number. Both logs pair their keys with a horizon, the time before which no new key
 * may come.
 */
#include "host/net/input_log.hpp"

#include <algorithm>

#include "host/net/key_sides.hpp"

namespace nd::net {

bool OwnKeys::Add(pc::KeyByte key) {
  if (!KeyAllowed(side_, key.byte) || key.time > kMaxTime) return false;
  // The peer refuses a new key earlier than the horizon it was given, so a late one is moved up:
  // with the horizon at 500, a key at 450 goes in at 500.
  key.time = std::max(key.time, horizon_);
  keys_.push_back(key);
  horizon_ = key.time;
  return true;
}

void OwnKeys::PromiseUntil(uint64_t time) {
  horizon_ = std::clamp(time, horizon_, kMaxTime);
}

bool OwnKeys::Acknowledged(uint32_t count) {
  if (count > keys_.size()) return false;
  acked_ = std::max(acked_, count);
  return true;
}

void OwnKeys::Fill(Input& packet) const {
  packet.side = side_;
  packet.firstSeq = acked_;
  const size_t end = std::min(keys_.size(), acked_ + kMaxKeysPerPacket);
  packet.keys.assign(keys_.begin() + acked_, keys_.begin() + end);
  // Keys left out for now still lie ahead of what the packet promises.
  packet.horizon = end < keys_.size() ? keys_[end].time : horizon_;
}

size_t PeerKeys::KeysInTickOf(uint64_t time, const Input& p, size_t upTo) const {
  const uint64_t tick = time / kTickCycles;
  size_t n = 1;
  // Repeats are left out of this count because the walk over keys_ below finds them.
  for (size_t i = 0; i < upTo; ++i)
    n += p.firstSeq + i >= keys_.size() && p.keys[i].time / kTickCycles == tick;
  // Times never decrease in the log, so the walk can stop at the first key of another tick.
  for (auto k = keys_.rbegin(); k != keys_.rend() && k->time / kTickCycles == tick; ++k) ++n;
  return n;
}

PeerKeys::Accepted PeerKeys::Take(const Input& p, uint32_t ourKeys) {
  Accepted a;
  auto refuse = [&a](const char* why) {
    a.error = why;
    return a;
  };
  if (p.side != side_) return refuse("keys for the wrong side");
  if (p.ack > ourKeys) return refuse("acknowledges keys never sent");
  if (p.ack < acked_) return refuse("acknowledgement moves back");
  if (p.sentAt < sentAt_) return refuse("send time moves back");
  if (p.horizon < horizon_) return refuse("horizon moves back");
  if (p.firstSeq > keys_.size()) return refuse("keys missing before this packet");
  if (p.horizon > p.sentAt + kMaxLead) return refuse("a horizon too far past the send time");
  uint64_t last = keys_.empty() ? 0 : keys_.back().time;
  for (size_t i = 0; i < p.keys.size(); ++i) {
    const pc::KeyByte& k = p.keys[i];
    if (!KeyAllowed(side_, k.byte)) return refuse("a key that is not the sender's side's");
    if (k.time > p.horizon) return refuse("a key beyond its own horizon");
    size_t seq = p.firstSeq + i;
    if (seq < keys_.size()) {
      if (keys_[seq].time != k.time || keys_[seq].byte != k.byte) {
        return refuse("a key sent again differs");
      }
      continue;
    }
    if (k.time < horizon_ || k.time < last) return refuse("a key before what was promised");
    // Bounded memory whatever a peer sends: so many keys in one tick are no keyboard's.
    if (KeysInTickOf(k.time, p, i) > kMaxKeysPerTick) return refuse("too many keys in one tick");
    last = k.time;
  }
  a.firstNew = keys_.size();
  // With 5 keys held and a packet of 4 starting at number 3, i starts at 2 and only numbers 5 and
  // 6 are added.
  for (size_t i = keys_.size() - p.firstSeq; i < p.keys.size(); ++i) keys_.push_back(p.keys[i]);
  horizon_ = p.horizon;
  sentAt_ = p.sentAt;
  acked_ = p.ack;
  a.ok = true;
  return a;
}

}  // namespace nd::net
