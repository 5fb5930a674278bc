#pragma once
// A video of the game, written with FFmpeg's libraries through the one output writer: the
// picture at 60 frames a second in the monitor's 4:3 shape and the phosphor's colour, and the
// speaker's sound where the format has any. The kind comes from the file's name: .mp4 (H.264
// and AAC), .webm (VP9 and Opus), .gif and .apng (no sound).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/output_file.hpp"
#include "pc/pc.hpp"

struct AVFrame;

namespace nd::host {

enum class VideoKind { Mp4, Webm, Gif, Apng };

inline constexpr int kVideoFps = 60;
inline constexpr int kVideoSampleRate = 48'000;
inline constexpr int kMaxVideoScale = 8;

// The kind a file's name asks for, by its ending (.mp4, .webm, .gif, .apng, any case).
std::optional<VideoKind> VideoKindFor(std::string_view path);
bool VideoHasSound(VideoKind kind);

// The frame's size at `scale`: 640 x 480 times it.
inline int VideoWidth(int scale) {
  return 640 * scale;
}
inline int VideoHeight(int scale) {
  return 480 * scale;
}
// The picture's row and column that output pixel (x, y) shows, sharp: no blending.
inline int VideoSourceRow(int y, int scale) {
  return y * 200 / VideoHeight(scale);
}
inline int VideoSourceColumn(int x, int scale) {
  return x / scale;
}

class VideoFile {
 public:
  VideoFile();
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Opens the temporary file and the encoders; false with Error() set when it cannot.
  bool Open(const std::string& path, VideoKind kind, int scale, uint32_t phosphor);
  // The next frame: what the adapter's memory shows.
  bool AddFrame(const std::array<uint8_t, pc::kVideoBytes>& video);
  // Sound, 48 kHz mono, following on from the last; ignored for a kind without sound.
  bool AddSound(const int16_t* samples, size_t count);
  // Drains the encoders and writes the file's end; then Commit renames it into place.
  bool Finish();
  bool Commit();
  // The file underneath, for a caller that puts it in place together with other outputs.
  OutputFile& Output() { return file_; }
  const std::string& Error() const { return error_; }
  bool Failed() const { return !error_.empty(); }

 private:
  struct Codecs;
  bool Fail(const std::string& what, int code = 0);
  bool Send(int stream, AVFrame* frame);
  bool EncodeSound(bool last);

  std::string path_;
  VideoKind kind_ = VideoKind::Mp4;
  int scale_ = 2;
  uint32_t phosphor_ = 0xFFFFFF;
  OutputFile file_;
  uint64_t position_ = 0;  // where FFmpeg writes next
  std::unique_ptr<Codecs> c_;
  std::vector<int16_t> pendingSound_;
  std::vector<uint8_t> lit_;  // the frame's pixels, 1 where lit
  int64_t frames_ = 0;
  int64_t samples_ = 0;
  std::string error_;

  friend int VideoWrite(void*, uint8_t*, int);
  friend int64_t VideoSeek(void*, int64_t, int);
};

}  // namespace nd::host
