#pragma once
// The sound device: 48 kHz mono, fed from the game thread through a lock-free ring that the
// device's callback empties. Keeps just enough sound queued to ride over the game thread's
// wake-ups and the device's buffer, so a speaker write reaches the device within about 20 ms.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/desktop/spsc_ring.hpp"

namespace nd::desktop {

inline constexpr int kSampleRate = 48'000;
// Per callback: about 5.3 ms. Each callback wakes a thread, but the next size up (10.7 ms) with
// the game thread's half-frame looks puts a speaker write past the 25 ms goal on its way to
// the device.
inline constexpr int kDeviceFrames = 256;

// One sample and the moment (steady clock, ns) the sound it carries was made; 0 for filler.
struct TimedSample {
  int16_t value = 0;
  int64_t madeAt = 0;
};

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
  // machine has none: the game then plays silently.
  bool Open();
  bool IsOpen() const { return device_ != 0; }
  void Resume();
  // Stops the callback for good; the figures are final after this.
  void Close();

  // Game thread: appends freshly rendered sound; the first sample was made at `firstMadeAt`
  // and the rest follow one sample period apart.
  void Push(const int16_t* samples, size_t count, int64_t firstMadeAt);

  const AudioFigures& Figures() const { return figures_; }

 private:
  static void Callback(void* self, Uint8* stream, int length);
  void Fill(int16_t* out, size_t count);

  // Queued sound the game thread aims for: the device's buffer plus one period of the game
  // thread's wake-ups (half a 60 Hz frame, 400 samples) plus a little for it to wake late.
  static constexpr size_t kTarget = kDeviceFrames + 400 + 100;
  // Above this the queue has grown behind a stall and is cut back.
  static constexpr size_t kCeiling = kTarget + 1024;

  SDL_AudioDeviceID device_ = 0;
  SpscRing<TimedSample, 8192> ring_;
  std::atomic<uint64_t> underruns_{0};
  uint64_t underrunsSeen_ = 0;  // game thread
  int16_t last_ = 0;            // callback: held over a gap so it does not click
  std::vector<TimedSample> scratch_;
  AudioFigures figures_;  // written by the callback while open (latency) and the game thread
};

}  // namespace nd::desktop
