#pragma once
// Per-address allowances that refill with time: so many room creations and so many failed
// joins a minute. Addresses that have used nothing for a while are forgotten.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace nd::server {

class RateLimit {
 public:
  // `perMinute` uses, at most that many at once; at most `maxAddresses` remembered.
  RateLimit(uint32_t perMinute, size_t maxAddresses)
      : perMinute_(perMinute), maxAddresses_(maxAddresses) {}

  // True when `address` may do it once more at `nowMs`, and counts it.
  bool Take(const std::string& address, int64_t nowMs);
  // True when `address` has nothing left at `nowMs` (counts nothing).
  bool Spent(const std::string& address, int64_t nowMs);
  // Forgets the addresses whose allowance is whole again.
  void Prune(int64_t nowMs);
  size_t Remembered() const { return buckets_.size(); }

 private:
  struct Bucket {
    double left;
    int64_t at;
  };
  double Refilled(Bucket& b, int64_t nowMs) const;

  uint32_t perMinute_;
  size_t maxAddresses_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace nd::server
