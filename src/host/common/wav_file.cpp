/*
 * Builds little-endian PCM WAV data, either streamed to an output file or returned as one block of
 * bytes. A stream begins with a header whose sizes count no samples, then takes its samples in
 * order. Once their number is known, Seal overwrites both size fields in place, so it belongs
 * after the last Append and before Commit.
 */
#include "host/common/wav_file.hpp"

#include <algorithm>

namespace nd::host {

namespace {

void Put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// The plain RIFF layout, written by hand rather than with a library: a RIFF chunk holding a
// 16-byte "fmt " chunk (PCM, one channel, 16 bits) and the "data" chunk, all little-endian.
std::string Header(uint32_t dataBytes, uint32_t sampleRate) {
  std::string b = "RIFF";
  // This size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and 8 for
  // the head of the data chunk make 36.
  Put32(b, 36 + dataBytes);
  b += "WAVEfmt ";
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, 1);  // mono
  Put32(b, sampleRate);
  Put32(b, sampleRate * 2);  // bytes per second
  Put16(b, 2);               // bytes per frame
  Put16(b, 16);              // bits per sample
  b += "data";
  Put32(b, dataBytes);
  return b;
}

// Byte offsets into what Header builds: the data size follows 12 bytes of RIFF head, 24 of fmt
// chunk and the 4 letters of "data".
constexpr uint32_t kRiffSizeAt = 4;
constexpr uint32_t kDataSizeAt = 40;

}  // namespace

bool WavStream::Open(const std::string& path, uint32_t sampleRate) {
  samples_ = 0;
  error_.clear();
  return file_.Open(path) && file_.Write(Header(0, sampleRate));
}

bool WavStream::Append(const int16_t* samples, size_t count) {
  if (file_.Failed() || !error_.empty()) return false;
  // samples_ stays within the limit, so this subtraction cannot wrap, while samples_ + count
  // could.
  if (count > kMaxWavSamples - samples_) {
    error_ = file_.Path() + ": more sound than a WAV file can hold";
    file_.Discard();
    return false;
  }
  constexpr size_t kChunk = 32 * 1024;
  for (size_t done = 0; done < count; done += kChunk) {
    size_t n = std::min(kChunk, count - done);
    bytes_.clear();
    for (size_t i = 0; i < n; ++i) Put16(bytes_, static_cast<uint16_t>(samples[done + i]));
    if (!file_.Write(bytes_)) return false;
  }
  samples_ += count;
  return true;
}

bool WavStream::Seal() {
  if (!error_.empty()) return false;
  // Append's limit keeps both this and the 36 added below within 32 bits.
  const uint32_t dataBytes = static_cast<uint32_t>(samples_ * 2);
  std::string sizes;
  Put32(sizes, 36 + dataBytes);
  if (!file_.WriteAt(kRiffSizeAt, sizes)) return false;
  sizes.clear();
  Put32(sizes, dataBytes);
  return file_.WriteAt(kDataSizeAt, sizes);
}

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t sampleRate) {
  std::string b = Header(static_cast<uint32_t>(samples.size() * 2), sampleRate);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return std::vector<uint8_t>(b.begin(), b.end());
}

bool WriteWavFile(const std::string& path, const std::vector<int16_t>& samples,
                  uint32_t sampleRate) {
  WavStream wav;
  return wav.Open(path, sampleRate) && wav.Append(samples.data(), samples.size()) && wav.Finish();
}

}  // namespace nd::host
