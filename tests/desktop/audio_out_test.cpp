// The sound device's queue, through SDL's disk driver, which writes what the callback hands it
// to a file as fast as it asks: sound made just before the callback takes it arrives whole, in
// order, after the cushion of silence it starts with, and its latency is measured.
#include "host/desktop/audio_out.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/steady_ns.hpp"

namespace nd::desktop {
namespace {

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

TEST(AudioOut, SoundMadeForEachCallbackArrivesWholeAndInOrder) {
  const std::string path = testing::TempDir() + "novaduel-audio-out-test.raw";
  SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
  SDL_setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);  // a callback as soon as the last one is written

  constexpr int kRuns = 40;
  AudioOut audio;
  ASSERT_TRUE(audio.Open(true));  // the latency figures kept, as with --stats
  std::atomic<int> calls{0};
  int made = 0;  // only on the device's thread
  audio.DriveFrom([&] {
    calls.fetch_add(1);
    if (made == kRuns) return;
    int16_t samples[kDeviceFrames];
    for (int i = 0; i < kDeviceFrames; ++i)
      samples[i] = static_cast<int16_t>(made * kDeviceFrames + i + 1);
    audio.Push(samples, kDeviceFrames, SteadyNs());
    ++made;
  });
  audio.Resume();
  // The cushion's two buffers, then the runs, then one callback that finds the queue empty:
  // the one after that has begun only once that one's buffer is in the file.
  constexpr int kCallsNeeded = 2 + kRuns + 1 + 1;
  for (int i = 0; i < 1000 && calls.load() < kCallsNeeded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  audio.Close();
  ASSERT_GE(calls.load(), kCallsNeeded);
  ASSERT_EQ(made, kRuns);

  const std::vector<int16_t> out = ReadSamples(path);
  std::remove(path.c_str());
  // Made just before each callback, the sound waits behind a cushion of two device buffers.
  // SDL's thread also writes a buffer of silence on each turn while the device is paused: at
  // the start, as many as this machine takes to reach Resume, and perhaps one while closing.
  ASSERT_EQ(out.size() % kDeviceFrames, 0u);
  const size_t buffers = out.size() / kDeviceFrames;
  const bool silentEnd = out.back() == 0;
  const size_t callbacks = static_cast<size_t>(calls.load());
  ASSERT_GE(buffers, callbacks + silentEnd);
  const size_t pausedAtStart = buffers - callbacks - silentEnd;
  size_t silence = 0;
  while (silence < out.size() && out[silence] == 0) ++silence;
  EXPECT_EQ(silence, (pausedAtStart + 2) * kDeviceFrames) << pausedAtStart << " paused";
  const size_t sound = kRuns * kDeviceFrames;
  ASSERT_GE(out.size(), silence + sound + kDeviceFrames);
  for (size_t i = 0; i < sound; ++i) {
    ASSERT_EQ(out[silence + i], static_cast<int>(i + 1)) << "sample " << silence + i;
  }
  // Then the device runs dry, and holds the last level rather than click.
  for (size_t i = silence + sound; i < silence + sound + kDeviceFrames; ++i) {
    ASSERT_EQ(out[i], static_cast<int>(sound)) << "sample " << i;
  }

  const AudioFigures& figures = audio.Figures();
  EXPECT_GE(figures.underruns, 1u);
  EXPECT_EQ(figures.dropped, 0u);
  ASSERT_GE(figures.latencyUs.size(), size_t{kRuns});
  for (int32_t us : figures.latencyUs) {
    EXPECT_GE(us, 0);
    EXPECT_LT(us, 1'000'000);
  }
}

}  // namespace
}  // namespace nd::desktop
