#pragma once
// The memory the foreground's coroutine frames live in. Frames come and go almost always in
// stack order, so the arena is a stack: a frame freed out of order is only marked, and its room
// comes back once every frame above it has gone too. The arena never moves, so a copy of its used
// bytes, put back at the same place, brings back every frame with its pointers intact.
#include <cstddef>
#include <cstdint>

namespace nd::pc {

class FrameArena {
 public:
  static constexpr size_t kBytes = 64 * 1024;
  static constexpr size_t kAlign = alignof(std::max_align_t);

  FrameArena() = default;
  FrameArena(const FrameArena&) = delete;
  FrameArena& operator=(const FrameArena&) = delete;

  // Aborts the program when the arena is full: a deeper chain than the game ever makes.
  void* Allocate(size_t size);
  void Free(void* frame);

  // How far the arena is filled: with a copy of the bytes in use, all there is to put back.
  struct Extent {
    size_t used = 0;
    size_t last = kBytes;  // the offset of the topmost frame's header; kBytes when there is none
  };
  const std::byte* Data() const { return bytes_; }
  Extent Filled() const { return extent_; }
  void Restore(const std::byte* data, Extent extent);

 private:
  // Sits just below each frame: the frame's own size (rounded) and whether it is still in use.
  struct alignas(kAlign) Header {
    size_t size;
    size_t previous;  // the offset of the frame below, for unwinding marked frames
    bool live;
  };

  // The frames begin half a page in: the machine's busiest fields sit early in a page (see Pc), and
  // a frame's stores at the same offset within a page would hold up their loads.
  [[maybe_unused]] alignas(4096) std::byte lead_[2048]{};
  std::byte bytes_[kBytes]{};
  Extent extent_;
};

}  // namespace nd::pc
