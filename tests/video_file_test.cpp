// Videos of a run, decoded again with FFmpeg's libraries: every frame is the picture the
// adapter shows at its sixtieth of a second, scaled sharply to the 4:3 shape in the phosphor's
// colour (exactly for the lossless kinds, within 40 dB for the lossy ones), and the sound is
// the run's own at the same moments.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <string>
#include <vector>

#include "headless_support.hpp"
#include "host/common/png_file.hpp"
#include "host/headless/session.hpp"
#include "host/replay/replay_file.hpp"
#include "host/video/video_file.hpp"

namespace nd::host {
namespace {

using testing::RunCli;
using testing::TempDir;

const std::string kDuel = std::string(ND_SOURCE_DIR) + "/tests/regression/robot_duel.replay";

struct Decoded {
  std::vector<std::vector<uint8_t>> frames;  // RGB24, width * height * 3 each
  int width = 0, height = 0;
  std::vector<float> sound;  // mono
};

// Every frame and sample of the file, as FFmpeg reads it.
Decoded Decode(const std::string& path) {
  Decoded d;
  AVFormatContext* format = nullptr;
  // A file that will not open gives an empty result, which the callers' size and frame count
  // checks then report.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(format, nullptr);
  // Index 0 is video and 1 is audio, here and in `streams`. A codec stays null when the file lacks
  // that stream, and the loops below skip it.
  AVCodecContext* codecs[2] = {nullptr, nullptr};
  int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                    av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  for (int k = 0; k < 2; ++k) {
    if (streams[k] < 0) continue;
    const AVCodecParameters* par = format->streams[streams[k]]->codecpar;
    codecs[k] = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    avcodec_parameters_to_context(codecs[k], par);
    avcodec_open2(codecs[k], nullptr, nullptr);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* toRgb = nullptr;
  // Drains the decoder: one packet may yield no frame or several, so this runs until the decoder
  // has nothing ready. Pictures are appended in output order without their timestamps.
  auto take = [&](int k) {
    while (avcodec_receive_frame(codecs[k], frame) == 0) {
      if (k == 0) {
        d.width = frame->width;
        d.height = frame->height;
        // Source and target sizes are equal, so only the pixel format is converted. The context is
        // reused until the size or format changes.
        toRgb = sws_getCachedContext(
            toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* out[1] = {rgb.data()};
        int stride[1] = {frame->width * 3};
        sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, out, stride);
        d.frames.push_back(std::move(rgb));
      } else {
        for (int i = 0; i < frame->nb_samples; ++i) {
          // Float samples are taken as they are; 16-bit ones are divided by 32768 to share the
          // same -1 to 1 range. Only the first data plane is read, which is enough for mono.
          d.sound.push_back(frame->format == AV_SAMPLE_FMT_FLTP ||
                                    frame->format == AV_SAMPLE_FMT_FLT
                                ? reinterpret_cast<const float*>(frame->data[0])[i]
                                : reinterpret_cast<const int16_t*>(frame->data[0])[i] / 32768.0f);
        }
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    for (int k = 0; k < 2; ++k) {
      if (codecs[k] && packet->stream_index == streams[k]) {
        avcodec_send_packet(codecs[k], packet);
        take(k);
      }
    }
    av_packet_unref(packet);
  }
  for (int k = 0; k < 2; ++k) {
    if (!codecs[k]) continue;
    // A null packet tells the decoder that the stream has ended, so it releases the frames it
    // still holds back. Without this the last frames could be missing and the counts would fall
    // short.
    avcodec_send_packet(codecs[k], nullptr);
    take(k);
    avcodec_free_context(&codecs[k]);
  }
  sws_freeContext(toRgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return d;
}

// What the video should hold: the screen at each sixtieth of a second of [from, to), scaled by
// the rule (each output pixel shows one picture pixel), and the run's sound over that stretch.
struct Expected {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int16_t> sound;
};

// Plays the duel again in this process with the replay's seed and keys, and takes pictures and
// sound from that one session. The pictures come from the global machine's video memory, so each
// must be read straight after the session reaches its moment.
Expected Expect(uint64_t fromTick, uint64_t toTick, int scale, uint32_t phosphor) {
  const Replay replay = LoadReplay(kDuel);
  SessionConfig config;
  config.seed = replay.seed;
  config.keys = replay.keys;
  config.collectAudio = true;
  Session session(config);
  Expected e;
  const uint64_t from = TickTime(fromTick), to = TickTime(toTick);
  const int w = VideoWidth(scale), h = VideoHeight(scale);
  const uint8_t lit[3] = {static_cast<uint8_t>(phosphor >> 16), static_cast<uint8_t>(phosphor >> 8),
                          static_cast<uint8_t>(phosphor)};
  for (uint64_t n = 0;; ++n) {
    // Counted from the start of the stretch rather than added up step by step, so the rounding of
    // the division never accumulates. A moment equal to `to` gets no frame.
    const uint64_t t = from + n * pc::kPitHz / kVideoFps;
    if (t >= to) break;
    session.RunUntil(t);
    const GreyImage grey = ScreenPicture(pc::PC.video);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rows are stretched by whole repeats: at height 480, output rows 0 to 2 show picture row
        // 0 and rows 3 and 4 show row 1, so five output rows cover two picture rows. The row
        // division must come before the multiplication by 640.
        const bool on = grey.pixels[static_cast<size_t>(y * 200 / h * 640 + x / scale)] != 0;
        for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = on ? lit[c] : 0;
      }
    }
    e.frames.push_back(std::move(rgb));
  }
  // The last frame lies before `to`, so the session has to run on to collect the rest of the
  // sound.
  session.RunUntil(to);
  const std::vector<int16_t> all = session.Audio();
  // Rounds up to the first sample at or after `from`. The end is rounded the same way, so
  // adjoining stretches would neither share nor lose a sample.
  const size_t first = static_cast<size_t>((from * 48'000 + pc::kPitHz - 1) / pc::kPitHz);
  const size_t end = static_cast<size_t>((to * 48'000 + pc::kPitHz - 1) / pc::kPitHz);
  e.sound.assign(all.begin() + static_cast<ptrdiff_t>(first),
                 all.begin() + static_cast<ptrdiff_t>(std::min(end, all.size())));
  return e;
}

// Peak signal-to-noise ratio in decibels over all colour bytes; `b` must be at least as long as
// `a`. If all bytes differ by 1 the result is about 48.1, and if they differ by 3 about 38.6.
// Identical pictures would divide by zero, so they return 99.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The lag of `got` against `want` (in samples, within `most`) with the best correlation, and
// that correlation, normalised.
std::pair<int, double> BestLag(const std::vector<int16_t>& want, const std::vector<float>& got,
                               int most) {
  // The starting -2 lies below the lowest possible correlation, so the first lag tried replaces
  // it.
  std::pair<int, double> best{0, -2};
  for (int lag = -most; lag <= most; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      // A positive lag means that `got` is late: sample i of `want` is compared with sample i +
      // lag. Samples without a partner are left out of all three sums.
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(got.size())) continue;
      const double a = want[i] / 32768.0, b = got[static_cast<size_t>(j)];
      ab += a * b, aa += a * a, bb += b * b;
    }
    // Dividing by both energies makes the result independent of loudness. Silence on either side
    // counts as 0, not as a division by zero.
    const double r = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    if (r > best.second) best = {lag, r};
  }
  return best;
}

// Upper and lower case are alike, and the name must end in the whole dotted extension: "mp4" has
// no dot and "x.mp4.txt" ends in something else.
TEST(VideoFile, KindComesFromTheName) {
  EXPECT_EQ(VideoKindFor("a.mp4"), VideoKind::Mp4);
  EXPECT_EQ(VideoKindFor("d/A.WEBM"), VideoKind::Webm);
  EXPECT_EQ(VideoKindFor("x.gif"), VideoKind::Gif);
  EXPECT_EQ(VideoKindFor("x.apng"), VideoKind::Apng);
  for (const char* bad : {"x.png", "mp4", ".mp4x", "x.mp4.txt", ""}) {
    EXPECT_FALSE(VideoKindFor(bad)) << bad;
  }
}

TEST(VideoFile, LosslessKindsHoldTheScreenAtEverySixtiethPixelForPixel) {
  TempDir dir;
  // Ticks 380 to 420 of the duel: the ships in flight, torpedoes, a score.
  const uint64_t from = 380, to = 420;
  for (const char* ext : {"apng", "gif"}) {
    SCOPED_TRACE(ext);
    const std::string out = dir / (std::string("duel.") + ext);
    testing::CliResult r =
        RunCli({"--replay", kDuel, "--video", out, "--video-scale", "1", "--from",
                std::to_string(from), "--to", std::to_string(to), "--color", "amber"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The colour that "amber" must give: red 255, green 176, blue 0.
    const Expected e = Expect(from, to, 1, 0xFFB000);
    const Decoded d = Decode(out);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    // Frames are matched by index below, so a differing count has to stop the test here.
    ASSERT_EQ(d.frames.size(), e.frames.size());
    size_t changes = 0;
    for (size_t i = 0; i < e.frames.size(); ++i) {
      EXPECT_TRUE(d.frames[i] == e.frames[i]) << "frame " << i;
      changes += i > 0 && e.frames[i] != e.frames[i - 1];
    }
    EXPECT_GT(changes, 10u);  // the stretch moves: a frame out of place would show
  }
}

TEST(VideoFile, Mp4AndWebmAreCloseToTheScreenAndCarryTheRunsSound) {
  TempDir dir;
  const uint64_t from = 300, to = 400;
  // White, because the commands below pass no --color and so use the default. One expectation
  // serves both kinds.
  const Expected e = Expect(from, to, 1, 0xFFFFFF);
  for (const char* ext : {"mp4", "webm"}) {
    SCOPED_TRACE(ext);
    const std::string out = dir / (std::string("duel.") + ext);
    testing::CliResult r = RunCli({"--replay", kDuel, "--video", out, "--video-scale", "1",
                                   "--from", std::to_string(from), "--to", std::to_string(to)});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = Decode(out);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    ASSERT_EQ(d.frames.size(), e.frames.size());
    // The worst frame decides, so a single bad one cannot hide in an average. 99 is what Psnr
    // gives for identical pictures.
    double worst = 99;
    for (size_t i = 0; i < e.frames.size(); ++i)
      worst = std::min(worst, Psnr(d.frames[i], e.frames[i]));
    // 40 dB allows a mean squared error of about 6.5 per colour byte.
    EXPECT_GE(worst, 40.0);
    // The sound lines up with the run's at no offset, and is the same sound.
    ASSERT_GT(e.sound.size(), 10'000u);
    // Searches 1200 samples either way, which is 25 ms at 48,000 samples a second.
    const auto [lag, r2] = BestLag(e.sound, d.sound, 1200);
    EXPECT_EQ(lag, 0) << "correlation " << r2;
    EXPECT_GT(r2, 0.9) << "lag " << lag;
    // Codecs work in blocks and may pad the ends, so the length may differ by up to 2048 samples,
    // about 43 ms.
    EXPECT_NEAR(static_cast<double>(d.sound.size()), static_cast<double>(e.sound.size()), 2048);
  }
}

TEST(VideoFile, BadVideoOptionsAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Lies in the temporary directory, so a file written too early would show up in dir.Files().
  const std::string v = dir / "v.gif";
  // The last two cases leave out --video, without which its companion options are refused. The one
  // before them asks for a tick beyond the duel's last, 1375.
  const Case cases[] = {
      {{"--video", dir / "v.png"}, "must end in .mp4, .webm, .gif or .apng"},
      {{"--video", v, "--video-scale", "0"}, "--video-scale"},
      {{"--video", v, "--video-scale", "9"}, "--video-scale"},
      {{"--video", v, "--color", "red"}, "'red' is not white, green or amber"},
      {{"--video", v, "--from", "500", "--to", "400"}, "--from 500 must lie before --to 400"},
      {{"--video", v, "--to", "5000"}, "--to 5000 lies past the run's end at tick 1375"},
      {{"--from", "5"}, "--from is for --video"},
      {{"--video-scale", "2"}, "--video-scale is for --video"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--replay", kDuel};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2) << c.message;
    // The message only has to occur somewhere in the error output, so the text around it is free
    // to change.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Files().empty()) << c.message;
  }
}

}  // namespace
}  // namespace nd::host
