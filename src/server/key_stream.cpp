#include "server/key_stream.hpp"

namespace nd::server {

bool KeyStream::Take(const net::Input& p) {
  const size_t have = keys_.size();
  if (p.firstSeq > have) return false;  // keys the other player never got: a gap
  const size_t overlap = std::min(p.keys.size(), have - p.firstSeq);
  for (size_t i = 0; i < overlap; ++i) {
    const pc::KeyByte& old = keys_[p.firstSeq + i];
    if (old.time != p.keys[i].time || old.byte != p.keys[i].byte) return false;
  }
  const size_t fresh = p.keys.size() - overlap;
  if (fresh > 0) {
    if (have + fresh > kMaxKeys) return false;
    // A new key may not come before the promise already made, nor before the last key.
    const uint64_t floor = have ? std::max(horizon_, keys_.back().time) : horizon_;
    if (p.keys[overlap].time < floor) return false;
  }
  // The decoder has checked that the packet's own times ascend and stay within its horizon.
  keys_.insert(keys_.end(), p.keys.begin() + static_cast<std::ptrdiff_t>(overlap), p.keys.end());
  // An older packet's horizon, arriving late, says less than what is known.
  if (p.firstSeq + p.keys.size() >= have && p.horizon > horizon_) horizon_ = p.horizon;
  return true;
}

}  // namespace nd::server
