#pragma once
// The sound device: 48 kHz mono, through a lock-free ring that the device's callback empties.
// Either the device's callback asks for the sound to be made just before it takes it (the game
// then runs on the device's thread, and a speaker write reaches the device within about 12
// ms), or the game thread fills the ring on its own rhythm, with enough queued to ride over its
// wake-ups (about 17 ms).
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/desktop/spsc_ring.hpp"

namespace nd::desktop {

inline constexpr int kSampleRate = 48'000;
// Per callback: about 5.3 ms. Each callback wakes a thread, but the next size up (10.7 ms)
// would show a new picture only every 10.7 ms and make sound wait longer.
inline constexpr int kDeviceFrames = 256;

struct AudioFigures {
  std::vector<int32_t> latencyUs;  // per callback: oldest sample handed over, made -> handed
  uint64_t underruns = 0;          // callbacks that found too little
  uint64_t dropped = 0;            // samples thrown away because too much was queued
  int frames = 0;                  // the device's buffer, in sample frames
};

class AudioOut {
 public:
  AudioOut() = default;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;
  ~AudioOut() { Close(); }

  // Opens the default output device, paused. False, with one line on stderr, when the
  // machine has none: the game then plays silently. With `measure` (--stats) each callback's
  // latency is kept for Figures(), up to a million of them; without, nothing grows.
  bool Open(bool measure = false);
  bool IsOpen() const { return device_ != 0; }
  // From now on every callback first calls `produce`, on the device's thread, which pushes
  // the sound up to now; empty goes back to being fed. Before Resume.
  void DriveFrom(std::function<void()> produce);
  void Resume();
  // Keeps the callback out (and so `produce`) while held.
  void Lock();
  void Unlock();
  // Stops the callback for good; the figures are final after this.
  void Close();

  // Appends freshly rendered sound; the first sample was made at `firstMadeAt` and the rest
  // follow one sample period apart. From one thread at a time: `produce`, or one holding Lock,
  // or the game thread that feeds the ring.
  void Push(const int16_t* samples, size_t count, int64_t firstMadeAt);

  const AudioFigures& Figures() const { return figures_; }

 private:
  // A run of samples pushed together: the count of samples pushed before it, and the moment
  // (steady clock, ns) its first was made; 0 for filler.
  struct Stamp {
    uint64_t first = 0;
    int64_t madeAt = 0;
  };

  static void Callback(void* self, Uint8* stream, int length);
  void Fill(int16_t* out, size_t count);
  void PushRun(const int16_t* samples, size_t count, int64_t madeAt);
  int64_t MadeAt(size_t taken);

  // Queued sound a game thread that feeds the ring aims for: the device's buffer plus one
  // period of its wake-ups (4.6 ms, 220 samples, with room) plus a little for it to wake late.
  static constexpr size_t kThreadTarget = kDeviceFrames + 400 + 100;
  // More than this above the target, the queue has grown behind a stall and is cut back.
  static constexpr size_t kSlack = 1024;

  SDL_AudioDeviceID device_ = 0;
  std::function<void()> produce_;  // set and called with the device locked
  size_t target_ = kThreadTarget;
  SpscRing<int16_t, 8192> ring_;
  SpscRing<Stamp, 256> stamps_;  // one for each run in the ring, for the latency figures
  uint64_t pushed_ = 0;          // producer: samples ever pushed
  uint64_t taken_ = 0;           // callback: samples ever taken
  Stamp current_;                // callback: the run the next sample to take belongs to
  std::atomic<uint64_t> underruns_{0};
  uint64_t underrunsSeen_ = 0;  // game thread
  int16_t last_ = 0;            // callback: held over a gap so it does not click
  std::vector<int16_t> scratch_;
  AudioFigures figures_;  // written by the callback while open (latency) and the game thread
};

}  // namespace nd::desktop
