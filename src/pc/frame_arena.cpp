#include "pc/frame_arena.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nd::pc {

namespace {

constexpr size_t RoundUp(size_t n, size_t align) {
  return (n + align - 1) / align * align;
}

}  // namespace

void* FrameArena::Allocate(size_t size) {
  const size_t need = sizeof(Header) + RoundUp(size, kAlign);
  if (need > kBytes - extent_.used) {
    // Never silent, in no build: a frame put anywhere else would escape the snapshots.
    std::fprintf(stderr,
                 "novaduel: the coroutine frame arena is full (%zu of %zu bytes in use, %zu more "
                 "wanted)\n",
                 extent_.used, kBytes, size);
    std::abort();
  }
  auto* header = new (bytes_ + extent_.used) Header{need, extent_.last, true};
  extent_.last = extent_.used;
  extent_.used += need;
  return header + 1;
}

void FrameArena::Free(void* frame) {
  auto* header = static_cast<Header*>(frame) - 1;
  header->live = false;
  // Unwind every dead frame at the top; one freed below a live frame waits for it.
  while (extent_.last != kBytes) {
    auto* top = reinterpret_cast<Header*>(bytes_ + extent_.last);
    if (top->live) break;
    extent_.used = extent_.last;
    extent_.last = top->previous;
  }
}

void FrameArena::Restore(const std::byte* data, Extent extent) {
  if (extent.used) std::memcpy(bytes_, data, extent.used);  // an empty copy may have no data
  extent_ = extent;
}

}  // namespace nd::pc
