/*
 * Keeps one bucket of fractional uses per address, refilled only when looked at, so no timer is
 * needed.
 */
#include "server/rate_limit.hpp"

#include <algorithm>

namespace nd::server {

double RateLimit::Refilled(Bucket& b, int64_t nowMs) const {
  // At 10 a minute, 6'000 ms give back one use; a time before the last look gives none.
  const double gained = double(std::max<int64_t>(0, nowMs - b.at)) * perMinute_ / 60'000.0;
  b.left = std::min<double>(perMinute_, b.left + gained);
  b.at = nowMs;
  return b.left;
}

bool RateLimit::Take(const std::string& address, int64_t nowMs) {
  auto it = buckets_.find(address);
  if (it == buckets_.end()) {
    // Too many addresses to remember: the oldest moments' addresses have refilled first.
    if (buckets_.size() >= maxAddresses_) Prune(nowMs);
    // Pruning frees only full buckets; if none was full, a new address is refused.
    if (buckets_.size() >= maxAddresses_) return false;
    it = buckets_.emplace(address, Bucket{double(perMinute_), nowMs}).first;
  }
  if (Refilled(it->second, nowMs) < 1.0) return false;
  it->second.left -= 1.0;
  return true;
}

bool RateLimit::Spent(const std::string& address, int64_t nowMs) {
  // An unknown address has its whole allowance, and asking creates no bucket.
  auto it = buckets_.find(address);
  return it != buckets_.end() && Refilled(it->second, nowMs) < 1.0;
}

void RateLimit::Prune(int64_t nowMs) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    if (Refilled(it->second, nowMs) >= perMinute_) {
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace nd::server
