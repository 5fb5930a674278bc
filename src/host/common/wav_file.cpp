#include "host/common/wav_file.hpp"

#include <cstdio>

namespace nd::host {

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

void PutTag(std::vector<uint8_t>& b, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, uint32_t sampleRate) {
  // The plain RIFF layout, written by hand rather than with a library: a RIFF chunk holding a
  // 16-byte "fmt " chunk (PCM, one channel, 16 bits) and the "data" chunk, all little-endian.
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  PutTag(b, "RIFF");
  Put32(b, 36 + dataBytes);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, 1);  // mono
  Put32(b, sampleRate);
  Put32(b, sampleRate * 2);  // bytes per second
  Put16(b, 2);               // bytes per frame
  Put16(b, 16);              // bits per sample
  PutTag(b, "data");
  Put32(b, dataBytes);
  for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}

bool WriteWavFile(const std::string& path, const std::vector<int16_t>& samples,
                  uint32_t sampleRate) {
  const std::vector<uint8_t> bytes = EncodeWav(samples, sampleRate);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace nd::host
