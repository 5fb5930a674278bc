#include "host/desktop/audio_out.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/desktop/quiet_stderr.hpp"
#include "host/desktop/steady_ns.hpp"

namespace nd::desktop {

namespace {

constexpr int64_t kSampleNs = 1'000'000'000 / kSampleRate;  // 20,833 ns: close enough here

}  // namespace

bool AudioOut::Open(bool measure) {
  std::string error;
  {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{};
      want.freq = kSampleRate;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = kDeviceFrames;
      want.callback = Callback;
      want.userdata = this;
      SDL_AudioSpec have{};
      // No changes allowed: SDL converts to whatever the device really wants.
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_) {
        figures_.frames = have.samples;
      } else {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
      }
    } else {
      error = SDL_GetError();
    }
  }
  if (!device_) {
    std::fprintf(stderr, "novaduel: no sound (%s); playing silently\n", error.c_str());
    return false;
  }
  // Reserved whole, filled a callback at a time: touched page by page, a session's memory rose
  // steadily for hours when nobody was to read the figures.
  if (measure) figures_.latencyUs.reserve(1 << 20);
  scratch_.reserve(4096);
  return true;
}

void AudioOut::Resume() {
  if (!device_) return;
  // Start with the queue at its working depth, so the first callbacks find sound waiting.
  std::vector<int16_t> silence(target_);
  PushRun(silence.data(), silence.size(), 0);
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::DriveFrom(std::function<void()> produce) {
  if (!device_) return;
  SDL_LockAudioDevice(device_);
  produce_ = std::move(produce);
  // Made just before it is taken, the sound needs a cushion only for a callback that comes
  // early, or two that come back to back.
  target_ = produce_ ? kDeviceFrames * 2 : kThreadTarget;
  SDL_UnlockAudioDevice(device_);
}

void AudioOut::Lock() {
  if (device_) SDL_LockAudioDevice(device_);
}

void AudioOut::Unlock() {
  if (device_) SDL_UnlockAudioDevice(device_);
}

void AudioOut::Close() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  figures_.underruns = underruns_.load();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOut::Push(const int16_t* samples, size_t count, int64_t firstMadeAt) {
  if (!device_) return;
  size_t queued = ring_.Size();
  uint64_t underruns = underruns_.load(std::memory_order_relaxed);
  if (underruns != underrunsSeen_) {
    // The device ran dry (the game thread was held up): build the queue up again, or it
    // would keep running dry.
    underrunsSeen_ = underruns;
    if (queued < target_) {
      scratch_.assign(target_ - queued, count ? samples[0] : 0);
      PushRun(scratch_.data(), scratch_.size(), 0);
    }
  }
  size_t skip = 0;
  if (queued + count > target_ + kSlack) {
    // The device fell behind (or its clock runs slow): keep the latest sound only.
    skip = std::min(count, queued + count - target_);
    figures_.dropped += skip;
  }
  PushRun(samples + skip, count - skip, firstMadeAt + static_cast<int64_t>(skip) * kSampleNs);
}

void AudioOut::PushRun(const int16_t* samples, size_t count, int64_t madeAt) {
  const size_t in = ring_.Push(samples, count);
  figures_.dropped += count - in;
  if (!in) return;
  // With no room for its stamp (never seen), a run counts as part of the one before it.
  const Stamp stamp{pushed_, madeAt};
  stamps_.Push(&stamp, 1);
  pushed_ += in;
}

void AudioOut::Callback(void* self, Uint8* stream, int length) {
  static_cast<AudioOut*>(self)->Fill(reinterpret_cast<int16_t*>(stream),
                                     static_cast<size_t>(length) / sizeof(int16_t));
}

void AudioOut::Fill(int16_t* out, size_t count) {
  if (produce_) produce_();
  const size_t done = ring_.Pop(out, count);
  const int64_t oldest = done ? MadeAt(done) : 0;
  taken_ += done;
  if (done) last_ = out[done - 1];
  if (done < count) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    std::fill(out + done, out + count, last_);
  }
  if (oldest && figures_.latencyUs.size() < figures_.latencyUs.capacity()) {
    figures_.latencyUs.push_back(static_cast<int32_t>((SteadyNs() - oldest) / 1000));
  }
}

// When the oldest sound among the `taken` samples from taken_ on was made; 0 when all of it
// is filler.
int64_t AudioOut::MadeAt(size_t taken) {
  Stamp next;
  while (stamps_.Peek(next) && next.first <= taken_) {
    current_ = next;
    stamps_.Pop(&next, 1);
  }
  if (current_.madeAt) {
    return current_.madeAt + static_cast<int64_t>(taken_ - current_.first) * kSampleNs;
  }
  if (stamps_.Peek(next) && next.first < taken_ + taken) return next.madeAt;
  return 0;
}

}  // namespace nd::desktop
