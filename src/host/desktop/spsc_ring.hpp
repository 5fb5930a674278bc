#pragma once
// A fixed ring between exactly one producer thread and one consumer thread, without locks: the
// game thread fills it with sound and the audio device's callback empties it.
#include <array>
#include <atomic>
#include <cstddef>

namespace nd::desktop {

template <typename T, size_t N>
class SpscRing {
  static_assert(N > 0 && (N & (N - 1)) == 0, "the capacity must be a power of two");

 public:
  static constexpr size_t kCapacity = N;

  // Either side may ask; the answer is exact for the side that asks about its own end.
  size_t Size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }

  // Producer: appends as many of `items` as fit, returns how many.
  size_t Push(const T* items, size_t count) {
    size_t head = head_.load(std::memory_order_relaxed);
    size_t room = N - (head - tail_.load(std::memory_order_acquire));
    if (count > room) count = room;
    for (size_t i = 0; i < count; ++i) buffer_[(head + i) & (N - 1)] = items[i];
    head_.store(head + count, std::memory_order_release);
    return count;
  }

  // Consumer: the next item without taking it; false when there is none.
  bool Peek(T& out) const {
    size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return false;
    out = buffer_[tail & (N - 1)];
    return true;
  }

  // Consumer: takes up to `count` items, returns how many.
  size_t Pop(T* out, size_t count) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    size_t available = head_.load(std::memory_order_acquire) - tail;
    if (count > available) count = available;
    for (size_t i = 0; i < count; ++i) out[i] = buffer_[(tail + i) & (N - 1)];
    tail_.store(tail + count, std::memory_order_release);
    return count;
  }

 private:
  std::array<T, N> buffer_{};
  alignas(64) std::atomic<size_t> head_{0};  // items ever pushed; written by the producer only
  alignas(64) std::atomic<size_t> tail_{0};  // items ever popped; written by the consumer only
};

}  // namespace nd::desktop
