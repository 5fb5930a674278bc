#pragma once
// Mono 16-bit PCM WAV files, for the audio of a run.
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/output_file.hpp"

namespace nd::host {

// The plain format's 32-bit sizes hold at most this many samples; longer runs are refused
// before they start rather than written with sizes that wrap.
inline constexpr uint64_t kMaxWavSamples = (uint64_t{0xFFFFFFFF} - 36) / 2;

// A WAV file written as its samples are rendered, in constant memory, through the output
// writer: the header's sizes are filled in at the end.
class WavStream {
 public:
  bool Open(const std::string& path, uint32_t sampleRate = 48'000);
  // False (and nothing more written) past kMaxWavSamples or when the file cannot take them.
  bool Append(const int16_t* samples, size_t count);
  // Fills in the sizes; Commit then puts the file in place. Finish does both.
  bool Seal();
  bool Commit() { return file_.Commit(); }
  // The file itself, for committing it together with others once sealed.
  OutputFile& File() { return file_; }
  bool Finish() { return Seal() && Commit(); }
  const std::string& Error() const { return error_.empty() ? file_.Error() : error_; }
  uint64_t Samples() const { return samples_; }

 private:
  OutputFile file_;
  uint64_t samples_ = 0;
  std::string bytes_;
  std::string error_;
};

// Writes `samples` as a mono 16-bit WAV file at `sampleRate`. False if the file cannot be written.
bool WriteWavFile(const std::string& path, const std::vector<int16_t>& samples,
                  uint32_t sampleRate = 48'000);

// The same file, as bytes.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t sampleRate = 48'000);

}  // namespace nd::host
