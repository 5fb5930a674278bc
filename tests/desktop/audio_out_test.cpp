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
  ASSERT_TRUE(audio.Open());
  std::atomic<int> made{0};
  audio.DriveFrom([&] {
    const int run = made.load();
    if (run == kRuns) return;
    int16_t samples[kDeviceFrames];
    for (int i = 0; i < kDeviceFrames; ++i)
      samples[i] = static_cast<int16_t>(run * kDeviceFrames + i + 1);
    audio.Push(samples, kDeviceFrames, SteadyNs());
    made.store(run + 1);
  });
  audio.Resume();
  for (int i = 0; i < 500 && made.load() < kRuns; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the last of them
  audio.Close();
  ASSERT_EQ(made.load(), kRuns);

  const std::vector<int16_t> out = ReadSamples(path);
  std::remove(path.c_str());
  // Made just before each callback, the sound waits behind a cushion of two device buffers.
  const size_t cushion = 2 * kDeviceFrames;
  ASSERT_GT(out.size(), cushion + kRuns * kDeviceFrames);
  for (size_t i = 0; i < cushion; ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
  for (int i = 0; i < kRuns * kDeviceFrames; ++i) {
    ASSERT_EQ(out[cushion + i], i + 1) << "sample " << cushion + i;
  }
  // Then the device runs dry, and holds the last level rather than click.
  EXPECT_EQ(out.back(), kRuns * kDeviceFrames);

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
