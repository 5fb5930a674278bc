#pragma once
// Mono 16-bit PCM WAV files, for the audio of a run.
#include <cstdint>
#include <string>
#include <vector>

namespace nd::host {

// Writes `samples` as a mono 16-bit WAV file at `sampleRate`. False if the file cannot be written.
bool WriteWavFile(const std::string& path, const std::vector<int16_t>& samples,
                  uint32_t sampleRate = 48'000);

// The same file, as bytes.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t sampleRate = 48'000);

}  // namespace nd::host
