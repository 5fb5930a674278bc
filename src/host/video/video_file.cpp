/*
 * Encodes one-bit screen pictures and mono sound into a video file through FFmpeg, whose output
 * passes through the callbacks VideoWrite() and VideoSeek() into file_. Open() sets up the muxer
 * and encoders and writes the header; AddFrame() and AddSound() then convert their input and pass
 * it to Send(), which encodes and muxes it. Finish() drains the encoders and writes the trailer,
 * and Commit() comes last. The first failure is kept in error_ by Fail(), and the adding calls and
 * Finish() give up once the file has failed.
 */
#include "host/video/video_file.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace nd::host {

namespace {

constexpr int kAvioBuffer = 64 * 1024;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What each kind of file is made with. The formats must be ones that AddFrame() and EncodeSound()
// can fill: 8-bit palette or 4:2:0 pictures, float or 16-bit samples.
struct Settings {
  const char* muxer;
  const char* videoCodec;
  AVPixelFormat pixels;
  const char* soundCodec;  // null: none
  AVSampleFormat samples;
};

Settings SettingsFor(VideoKind kind) {
  switch (kind) {
    case VideoKind::Mp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP};
    case VideoKind::Webm:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_S16};
    case VideoKind::Gif:
      return {"gif", "gif", AV_PIX_FMT_PAL8, nullptr, AV_SAMPLE_FMT_NONE};
    case VideoKind::Apng:
      return {"apng", "apng", AV_PIX_FMT_PAL8, nullptr, AV_SAMPLE_FMT_NONE};
  }
  return {};
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Goes by the ending alone, in either case: "CLIP.GIF" is a GIF. The name must be longer than the
// ending, so a bare ".gif" gives nothing.
std::optional<VideoKind> VideoKindFor(std::string_view path) {
  const std::string name = Lower(path);
  auto ends = [&](std::string_view tail) {
    return name.size() > tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends(".mp4")) return VideoKind::Mp4;
  if (ends(".webm")) return VideoKind::Webm;
  if (ends(".gif")) return VideoKind::Gif;
  if (ends(".apng")) return VideoKind::Apng;
  return std::nullopt;
}

bool VideoHasSound(VideoKind kind) {
  return kind == VideoKind::Mp4 || kind == VideoKind::Webm;
}

// The FFmpeg objects of one file, owned here. Members stay null until Open() reaches them, so a
// half-finished Open() can be cleaned up by the same destructor; sound stays null for kinds
// without it.
struct VideoFile::Codecs {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* soundStream = nullptr;
  AVFrame* picture = nullptr;  // in the encoder's own format
  AVFrame* soundFrame = nullptr;
  AVPacket* packet = nullptr;
  bool headerWritten = false;
  bool trailerWritten = false;

  ~Codecs() {
    // A file given up on (an interrupted run, a failure) still ends its muxer: some muxers
    // (GIF's) free what they hold only there. What it writes goes into the temporary file,
    // which is removed.
    if (headerWritten && !trailerWritten) av_write_trailer(format);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    av_frame_free(&picture);
    av_frame_free(&soundFrame);
    av_packet_free(&packet);
    if (format) avformat_free_context(format);
    // The format context does not own a custom I/O context, so it is freed separately. The buffer
    // is taken from io because FFmpeg may have replaced the one it was given.
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

// FFmpeg writes through the output writer, seeking back where a format fills in its sizes.
int VideoWrite(void* opaque, uint8_t* data, int size) {
  // A write may start inside the file and run past its end, so it is split there. With 1000 bytes
  // in the file and position 990, 30 bytes overwrite the last 10 and append 20.
  auto* v = static_cast<VideoFile*>(opaque);
  const uint64_t end = v->file_.Size();
  std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  if (v->position_ < end) {
    const size_t over = static_cast<size_t>(std::min<uint64_t>(end - v->position_, bytes.size()));
    if (!v->file_.WriteAt(v->position_, bytes.substr(0, over))) return AVERROR(EIO);
    v->position_ += over;
    bytes.remove_prefix(over);
  }
  if (!bytes.empty()) {
    if (v->position_ != v->file_.Size() || !v->file_.Write(bytes)) return AVERROR(EIO);
    v->position_ += bytes.size();
  }
  return size;
}

// Moves position_ for the next VideoWrite(). AVSEEK_SIZE asks for the size and moves nothing.
// Going past the end is refused, so a write cannot leave a gap.
int64_t VideoSeek(void* opaque, int64_t offset, int whence) {
  auto* v = static_cast<VideoFile*>(opaque);
  const auto size = static_cast<int64_t>(v->file_.Size());
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += static_cast<int64_t>(v->position_);
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0 || offset > size) return AVERROR(EINVAL);
  v->position_ = static_cast<uint64_t>(offset);
  return offset;
}

VideoFile::VideoFile() = default;
VideoFile::~VideoFile() = default;

// Keeps the first error, since later ones tend to follow from it, and prefers the output writer's
// own message to FFmpeg's general one. It returns false so that callers can return its result
// directly.
bool VideoFile::Fail(const std::string& what, int code) {
  if (error_.empty()) {
    error_ = file_.Failed() ? file_.Error()
                            : path_ + ": " + what + (code ? ": " + AvError(code) : std::string());
  }
  return false;
}

bool VideoFile::Open(const std::string& path, VideoKind kind, int scale, uint32_t phosphor) {
  path_ = path;
  kind_ = kind;
  scale_ = scale;
  phosphor_ = phosphor;
  if (!file_.Open(path)) return Fail("cannot open");
  // This setting holds for FFmpeg in the whole process, not for this file alone.
  av_log_set_level(AV_LOG_ERROR);
  c_ = std::make_unique<Codecs>();
  const Settings s = SettingsFor(kind);
  int e = avformat_alloc_output_context2(&c_->format, nullptr, s.muxer, nullptr);
  if (e < 0) return Fail("no muxer", e);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBuffer));
  // Opened for writing, with no read callback. `this` is kept as the callbacks' argument, so the
  // VideoFile must stay at the same address while FFmpeg may write.
  c_->io = avio_alloc_context(buffer, kAvioBuffer, 1, this, nullptr, &VideoWrite, &VideoSeek);
  if (!c_->io) return Fail("out of memory");
  c_->format->pb = c_->io;
  c_->format->flags |= AVFMT_FLAG_CUSTOM_IO;

  const AVCodec* codec = avcodec_find_encoder_by_name(s.videoCodec);
  if (!codec) return Fail(std::string("FFmpeg has no ") + s.videoCodec + " encoder");
  c_->videoStream = avformat_new_stream(c_->format, nullptr);
  c_->video = avcodec_alloc_context3(codec);
  AVCodecContext* v = c_->video;
  v->width = VideoWidth(scale);
  v->height = VideoHeight(scale);
  v->pix_fmt = s.pixels;
  // One unit of time is one frame, which lets AddFrame() use its frame counter as the timestamp.
  v->time_base = {1, kVideoFps};
  v->framerate = {kVideoFps, 1};
  v->gop_size = 2 * kVideoFps;
  v->thread_count = 1;
  // Such formats keep the codec's headers once in the file header instead of in the stream. The
  // flag has to be set before the encoder is opened.
  if (c_->format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (kind == VideoKind::Mp4) {
    // Two colours and mostly black: x264's fastest preset keeps them well above 40 dB.
    av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    av_opt_set(v->priv_data, "crf", "16", 0);
  } else if (kind == VideoKind::Webm) {
    av_opt_set(v->priv_data, "deadline", "realtime", 0);
    av_opt_set(v->priv_data, "cpu-used", "8", 0);
    av_opt_set(v->priv_data, "crf", "20", 0);
    // For VP9, a zero bit rate together with crf means constant quality; otherwise the rate would
    // act as a limit.
    v->bit_rate = 0;
  }
  if ((e = avcodec_open2(v, codec, nullptr)) < 0) return Fail("cannot open the video encoder", e);
  // Copied after opening, because the encoder fills in its header data then.
  avcodec_parameters_from_context(c_->videoStream->codecpar, v);
  c_->videoStream->time_base = v->time_base;

  if (s.soundCodec) {
    const AVCodec* sc = avcodec_find_encoder_by_name(s.soundCodec);
    if (!sc) return Fail(std::string("FFmpeg has no ") + s.soundCodec + " encoder");
    c_->soundStream = avformat_new_stream(c_->format, nullptr);
    c_->sound = avcodec_alloc_context3(sc);
    AVCodecContext* a = c_->sound;
    a->sample_rate = kVideoSampleRate;
    a->sample_fmt = s.samples;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bit_rate = 128'000;
    a->time_base = {1, kVideoSampleRate};
    if (c_->format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((e = avcodec_open2(a, sc, nullptr)) < 0) return Fail("cannot open the sound encoder", e);
    avcodec_parameters_from_context(c_->soundStream->codecpar, a);
    c_->soundStream->time_base = a->time_base;
    c_->soundFrame = av_frame_alloc();
    c_->soundFrame->format = a->sample_fmt;
    // The encoder sets frame_size when it opens. EncodeSound() cuts the sound into pieces of this
    // many samples.
    c_->soundFrame->nb_samples = a->frame_size;
    c_->soundFrame->sample_rate = a->sample_rate;
    av_channel_layout_copy(&c_->soundFrame->ch_layout, &a->ch_layout);
    if ((e = av_frame_get_buffer(c_->soundFrame, 0)) < 0) return Fail("out of memory", e);
  }

  c_->packet = av_packet_alloc();
  c_->picture = av_frame_alloc();
  c_->picture->format = s.pixels;
  c_->picture->width = v->width;
  c_->picture->height = v->height;
  if ((e = av_frame_get_buffer(c_->picture, 0)) < 0) return Fail("out of memory", e);
  // All streams must exist by now. The muxer may also change their time bases here, which is why
  // Send() rescales each packet.
  if ((e = avformat_write_header(c_->format, nullptr)) < 0) return Fail("cannot start", e);
  c_->headerWritten = true;
  return true;
}

// Hands `frame` (null: the end) to stream `stream`'s encoder and writes what comes out.
bool VideoFile::Send(int stream, AVFrame* frame) {
  AVCodecContext* codec = stream == 0 ? c_->video : c_->sound;
  AVStream* out = stream == 0 ? c_->videoStream : c_->soundStream;
  int e = avcodec_send_frame(codec, frame);
  if (e < 0) return Fail("cannot encode", e);
  // One frame may yield no packet or several, as encoders hold frames back. EAGAIN then means that
  // more input is wanted, and EOF that the encoder is empty after a null frame.
  while ((e = avcodec_receive_packet(codec, c_->packet)) == 0) {
    av_packet_rescale_ts(c_->packet, codec->time_base, out->time_base);
    c_->packet->stream_index = out->index;
    // This call takes over the packet's data and leaves the packet blank, ready for the next
    // round. It also orders picture and sound packets by time.
    if ((e = av_interleaved_write_frame(c_->format, c_->packet)) < 0)
      return Fail("cannot write", e);
  }
  if (e != AVERROR(EAGAIN) && e != AVERROR_EOF) return Fail("cannot encode", e);
  return true;
}

// The two colours in BT.601's limited range, as a player takes H.264 and VP9 without saying.
struct Yuv {
  int y, u, v;
};
// Black gives 16, 128, 128 and white 235, 128, 128: the three luma factors add up to 219, and
// those of each chroma row to zero.
Yuv ToYuv(uint32_t rgb) {
  const double r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return {static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
          static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
          static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

bool VideoFile::AddFrame(const std::array<uint8_t, pc::kVideoBytes>& video) {
  if (Failed()) return false;
  AVFrame* p = c_->picture;
  // The encoder may still hold the buffer of the frame before, in which case this gives the
  // picture a new one to draw in.
  if (av_frame_make_writable(p) < 0) return Fail("out of memory");
  const int w = p->width, h = p->height;
  // Which output pixels are lit: each shows one pixel of the picture, sharp.
  lit_.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    uint8_t* out = &lit_[static_cast<size_t>(y) * w];
    const int r = VideoSourceRow(y, scale_);
    // Output rows that show the same picture row are copied from the one above.
    if (y > 0 && VideoSourceRow(y - 1, scale_) == r) {
      std::memcpy(out, out - w, static_cast<size_t>(w));
      continue;
    }
    // Even picture rows start at byte 0 and odd ones at 8192, 80 bytes each: row 5 is at 8192 +
    // 160 = 8352.
    const uint8_t* line = &video[static_cast<size_t>(8192 * (r % 2) + 80 * (r / 2))];
    // Each picture pixel is `scale_` output pixels wide (VideoSourceColumn), a byte at a time.
    for (int byte = 0; byte < 80; ++byte) {
      const unsigned bits = line[byte];
      for (int bit = 0; bit < 8; ++bit) {
        // The highest bit is the leftmost pixel. A row fills 640 * scale_ bytes, which the output
        // width w has to match.
        const uint8_t on = static_cast<uint8_t>((bits >> (7 - bit)) & 1);
        std::memset(out, on, static_cast<size_t>(scale_));
        out += scale_;
      }
    }
  }
  if (p->format == AV_PIX_FMT_PAL8) {
    auto* colours = reinterpret_cast<uint32_t*>(p->data[1]);
    // The second plane of a palette picture holds 256 ARGB colours. The 0 and 1 in lit_ serve
    // directly as indices: opaque black and the phosphor colour.
    std::fill(colours, colours + 256, 0xFF000000u);
    colours[1] = 0xFF000000u | phosphor_;
    for (int y = 0; y < h; ++y) {
      // Copied row by row, since FFmpeg may pad its rows beyond w.
      std::memcpy(p->data[0] + static_cast<ptrdiff_t>(y) * p->linesize[0],
                  &lit_[static_cast<size_t>(y) * w], static_cast<size_t>(w));
    }
  } else {
    // 4:2:0: a chroma sample per two by two pixels, the mean of their colours. Rows that show
    // the same rows of the picture as the one before are copied.
    const Yuv on = ToYuv(phosphor_), off = ToYuv(0);
    for (int y = 0; y < h; ++y) {
      uint8_t* luma = p->data[0] + static_cast<ptrdiff_t>(y) * p->linesize[0];
      if (y > 0 && VideoSourceRow(y - 1, scale_) == VideoSourceRow(y, scale_)) {
        std::memcpy(luma, luma - p->linesize[0], static_cast<size_t>(w));
        continue;
      }
      const uint8_t* bits = &lit_[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) luma[x] = static_cast<uint8_t>(bits[x] ? on.y : off.y);
    }
    // Goes n quarters of the way from a to b. Integer division cuts towards zero, so the 2 added
    // for rounding takes the sign of the difference: from 128 to 34 with n = 1, (-94 - 2) / 4 =
    // -24 gives 104. With n = 0 or 4 the result is exactly a or b.
    auto mean = [](int a, int b, int n) {
      return static_cast<uint8_t>(a + ((b - a) * n + (b > a ? 2 : -2)) / 4);
    };
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* u = p->data[1] + static_cast<ptrdiff_t>(y) * p->linesize[1];
      uint8_t* v = p->data[2] + static_cast<ptrdiff_t>(y) * p->linesize[2];
      if (y > 0 && VideoSourceRow(2 * y, scale_) == VideoSourceRow(2 * y - 2, scale_) &&
          VideoSourceRow(2 * y + 1, scale_) == VideoSourceRow(2 * y - 1, scale_)) {
        std::memcpy(u, u - p->linesize[1], static_cast<size_t>(w / 2));
        std::memcpy(v, v - p->linesize[2], static_cast<size_t>(w / 2));
        continue;
      }
      const uint8_t* top = &lit_[static_cast<size_t>(2 * y) * w];
      const uint8_t* bottom = top + w;
      for (int x = 0; x < w / 2; ++x) {
        const int n = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
        u[x] = mean(off.u, on.u, n);
        v[x] = mean(off.v, on.v, n);
      }
    }
  }
  p->pts = frames_++;
  return Send(0, p);
}

// Takes any number of samples; what does not fill an encoder frame waits in pendingSound_. For a
// kind without sound they are dropped, and that counts as success.
bool VideoFile::AddSound(const int16_t* samples, size_t count) {
  if (Failed()) return false;
  if (!c_->sound) return true;
  pendingSound_.insert(pendingSound_.end(), samples, samples + count);
  return EncodeSound(false);
}

// Whole frames of sound to the encoder; with `last`, the rest too, padded with silence.
bool VideoFile::EncodeSound(bool last) {
  AVFrame* f = c_->soundFrame;
  const size_t n = static_cast<size_t>(f->nb_samples);
  size_t used = 0;
  // With n = 1024 and 2500 samples pending, two frames go out and 452 samples wait. With `last`, a
  // third frame carries those 452 and 572 of silence.
  while (pendingSound_.size() - used >= n || (last && used < pendingSound_.size())) {
    if (av_frame_make_writable(f) < 0) return Fail("out of memory");
    const size_t take = std::min(n, pendingSound_.size() - used);
    const int16_t* in = pendingSound_.data() + used;
    if (f->format == AV_SAMPLE_FMT_FLTP) {
      auto* out = reinterpret_cast<float*>(f->data[0]);
      // Full scale becomes -1 to just under 1: -32768 gives -1.0.
      for (size_t i = 0; i < n; ++i) out[i] = i < take ? in[i] / 32768.0f : 0.0f;
    } else {
      auto* out = reinterpret_cast<int16_t*>(f->data[0]);
      for (size_t i = 0; i < n; ++i) out[i] = i < take ? in[i] : 0;
    }
    f->pts = samples_;
    // The clock counts whole frames, silence included, while `used` counts just the samples taken
    // from the queue.
    samples_ += static_cast<int64_t>(n);
    used += take;
    if (!Send(1, f)) return false;
  }
  pendingSound_.erase(pendingSound_.begin(), pendingSound_.begin() + static_cast<ptrdiff_t>(used));
  return true;
}

bool VideoFile::Finish() {
  if (Failed()) return false;
  // The remaining sound goes in before the null frame, as an encoder accepts nothing after it.
  // Both encoders must be drained before the trailer closes the file.
  if (c_->sound && (!EncodeSound(true) || !Send(1, nullptr))) return false;
  if (!Send(0, nullptr)) return false;
  int e = av_write_trailer(c_->format);
  // Set even if the trailer failed, so that the destructor does not write it a second time.
  c_->trailerWritten = true;
  if (e < 0) return Fail("cannot finish", e);
  // Pushes the last buffered bytes through VideoWrite(). A failed write is remembered in
  // io->error, so that is checked as well.
  avio_flush(c_->io);
  if (c_->io->error < 0) return Fail("cannot write", c_->io->error);
  return file_.Flush() || Fail("cannot write");
}

// To be called after Finish(), when the whole file has reached the output writer. A failure is
// recorded like the others.
bool VideoFile::Commit() {
  return file_.Commit() || Fail("cannot write");
}

}  // namespace nd::host
