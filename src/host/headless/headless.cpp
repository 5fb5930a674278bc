/*
 * Runs the game without a window, from the command line to finished output files. The options and
 * the replay are turned into one stop tick and checked, and the outputs are opened, before a
 * Session is created; a refusal up to there ends with status 2. The session is then driven in
 * short stretches, or frame by frame for a video, while its sound flows through one sink to the
 * WAV file and the video. At the end the outputs are put in place as one set, or discarded as one.
 * Networked peers and spectators branch off after the checks, with the same outputs object.
 */
#include "host/headless/headless.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/number_option.hpp"
#include "host/common/output_check.hpp"
#include "host/common/stop_signals.hpp"
#include "host/common/wav_file.hpp"
#include "host/headless/run_outputs.hpp"
#include "host/headless/session.hpp"
// Networked peers need ENet, which the browser build does not have.
#if ND_NETWORK
#include "host/net/net_headless.hpp"
#include "host/net/watch_headless.hpp"
#endif
#include "host/net/net_options.hpp"
#include "host/replay/replay_file.hpp"
#if ND_VIDEO
#include <unistd.h>

#include "host/common/phosphors.hpp"
#include "host/video/video_file.hpp"
#endif
#include "pc/pc.hpp"

namespace nd::host {

namespace {

constexpr const char* kUsage =
    "usage: novaduel --headless [--seed N] [--replay FILE] [--ticks N]\n"
    "                [--screenshot OUT.png] [--state OUT.json] [--wav OUT.wav] [--record FILE]\n"
    "\n"
    "Runs the game from start-up with no window and no sound, as fast as possible.\n"
    "  --seed N          BIOS time of day at start-up, 0 to 1573039 (default: the replay's, or 0)\n"
    "  --replay FILE     key bytes to deliver, in the novaduel-replay 1 format\n"
    "  --ticks N         stop after N timer interrupts (default: the replay's end or last key)\n"
    "  --screenshot OUT  the screen at the stop, 640 x 200 grey PNG\n"
    "  --state OUT       the game's state at the stop, JSON\n"
    "  --wav OUT         the whole run's speaker audio, mono 16-bit 48 kHz (up to 3.2 M ticks)\n"
    "  --record FILE     every key byte delivered, as a replay that reproduces this run\n"
    "  --video OUT       the run as a video at 60 frames a second: .mp4 (H.264, AAC), .webm\n"
    "                    (VP9, Opus), .gif or .apng (no sound)\n"
    "  --video-scale N   its size, N x 640 x 480, 1 to 8 (default 2)\n"
    "  --color NAME      its phosphor: white, green or amber (default white)\n"
    "  --from T          the video begins at tick T (default: the start)\n"
    "  --to T            and ends at tick T (default: the stop)\n";

// Run catches this through its runtime_error base, together with the replay's errors, prints the
// text and returns 2. The message therefore has to name the option by itself.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Optionals keep "not given" apart from a given 0. That lets defaults be filled in later from the
// replay or the run's length, lets --seed 0 override a replay's seed, and lets a repeated option
// be refused.
struct Options {
  std::optional<uint32_t> seed;
  std::optional<std::string> replay;
  std::optional<uint64_t> ticks;
  std::optional<std::string> screenshot, state, wav, record, video;
  std::optional<uint64_t> videoScale, from, to;
  std::optional<std::string> color;
  bool help = false;
  net::NetOptions net;
};

// About half a minute of the game: well under a millisecond of running.
constexpr uint64_t kStretchTicks = 2'048;

// Runs to `ticks` as RunToTick does, looking for a stop signal after every stretch; the number
// of the signal that stopped it, else 0.
int RunUnlessInterrupted(Session& session, uint64_t ticks) {
  // `done` is a target counted from start-up, not a length: 5,000 ticks run to 2,048, then 4,096,
  // then 5,000. VideoRun::Run calls this with the session already part of the way, so RunToTick
  // has to accept targets that lie behind it.
  for (uint64_t done = 0;;) {
    if (StopSignal()) return StopSignal();
    done = std::min(ticks, done + kStretchTicks);
    session.RunToTick(done);
    // Asked before the test for the end, so a signal during the last stretch counts as an
    // interruption and not as a finished run.
    if (StopSignal()) return StopSignal();
    if (done == ticks || session.Stopped()) return 0;
  }
}

// The lower bound is 0 for every caller; an option with a higher minimum has to test for that
// itself, as --video-scale does.
uint64_t ParseNumber(std::string_view option, std::string_view text, uint64_t max) {
  NumberOption n = ParseNumberOption(text, 0, max);
  if (!n.error.empty()) throw BadInput(std::string(option) + ": " + n.error);
  return n.value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> outputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") continue;
    // Parsing goes on after --help, so a bad option beside it still throws and ends with status 2
    // instead of the usage text.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Split at the first '=' alone, so --wav=a=b.wav names the file a=b.wav.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Without an attached value this takes the next argument, whatever it looks like, and moves
    // the loop's own index past it. Call it once per option: a second call would swallow another
    // argument.
    auto take = [&]() -> std::string_view {
      if (value) return *value;
      if (i + 1 >= argc) throw BadInput(std::string(name) + " needs a value");
      return argv[++i];
    };
    // Called before take(), so a repeated option is reported as such whatever its second value is.
    auto once = [&](bool given) {
      if (given) throw BadInput(std::string(name) + " is given twice");
    };
    auto file = [&](std::optional<std::string>& slot) {
      once(slot.has_value());
      std::string_view path = take();
      if (path.empty()) throw BadInput(std::string(name) + " needs a file name");
      slot = std::string(path);
    };
    if (name == "--seed") {
      once(o.seed.has_value());
      o.seed = static_cast<uint32_t>(ParseNumber(name, take(), kMaxSeed));
    } else if (name == "--ticks") {
      once(o.ticks.has_value());
      o.ticks = ParseNumber(name, take(), kMaxTick);
    } else if (name == "--replay") {
      file(o.replay);
    } else if (name == "--screenshot") {
      file(o.screenshot);
    } else if (name == "--state") {
      file(o.state);
    } else if (name == "--wav") {
      file(o.wav);
    } else if (name == "--record") {
      file(o.record);
    } else if (name == "--video") {
      file(o.video);
    } else if (name == "--video-scale") {
      once(o.videoScale.has_value());
      o.videoScale = ParseNumber(name, take(), 8);
      if (*o.videoScale < 1) throw BadInput("--video-scale: 0 is out of range (1 to 8)");
    } else if (name == "--color") {
      once(o.color.has_value());
      o.color = std::string(take());
    } else if (name == "--from") {
      once(o.from.has_value());
      o.from = ParseNumber(name, take(), kMaxTick);
    } else if (name == "--to") {
      once(o.to.has_value());
      o.to = ParseNumber(name, take(), kMaxTick);
#if ND_NETWORK
    } else if (net::TakeNetOption(o.net, argc, argv, i)) {
#endif
    } else {
      throw BadInput("unknown option '" + std::string(arg) + "' (try --help)");
    }
  }
  // Tested after the loop because the options may come in either order: --side before --host is
  // fine.
  if (!o.net.Networked() && (o.net.side || o.net.inputDelay || !o.net.bind.empty())) {
    throw BadInput("--side, --bind and --input-delay need --host or --join");
  }
  if (!o.net.server.empty() && !o.net.ThroughServer()) {
    throw BadInput("--server needs --room or --watch");
  }
#if ND_NETWORK
  if (std::string problem = net::AddressProblem(o.net); !problem.empty()) throw BadInput(problem);
#endif
  return o;
}

// Tells the shared check which files are read (false) and which are written (true). The host:: on
// the call below selects that check and not this function again.
void CheckFiles(const Options& o) {
  std::vector<NamedFile> files;
  if (o.replay) files.push_back({"--replay", *o.replay, false});
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"--screenshot", &o.screenshot},
      {"--state", &o.state},
      {"--wav", &o.wav},
      {"--record", &o.record},
      {"--video", &o.video}};
  for (const auto& [option, path] : outputs) {
    if (*path) files.push_back({option, **path, true});
  }
  if (std::string problem = host::CheckFiles(files); !problem.empty()) throw BadInput(problem);
}

// The samples a run of `ticks` ticks makes: one at start-up, then 48,000 a second.
uint64_t SamplesFor(uint64_t ticks) {
  // The product needs 128 bits: times 48,000, a 64-bit count overflows from about 3.8e14 cycles.
  // The division rounds down, so exactly one second of cycles gives 48,000 + 1 samples.
  unsigned __int128 cycles = static_cast<unsigned __int128>(TickTime(ticks));
  return static_cast<uint64_t>(cycles * 48'000 / pc::kPitHz) + 1;
}

// The plain WAV format's sizes are 32 bits: a run longer than they hold is refused, not cut.
void CheckWavLength(const Options& o, uint64_t ticks) {
  if (!o.wav || SamplesFor(ticks) <= kMaxWavSamples) return;
  uint64_t most = 0;
  // Finds the longest run that fits, for the message, by trying one bit at a time from 2^40 down
  // and keeping each that still fits. If the limit were 5 ticks, 4 is kept, 2 is dropped because 6
  // is too long, and 1 is kept. This relies on SamplesFor never falling as ticks grow.
  for (uint64_t step = uint64_t{1} << 40; step; step >>= 1) {
    if (SamplesFor(most + step) <= kMaxWavSamples) most += step;
  }
  throw BadInput("--wav " + *o.wav + ": " + std::to_string(ticks) +
                 " ticks of sound do not fit in a WAV file (at most " + std::to_string(most) +
                 " ticks)");
}

void SayInterrupted() {
  // The tick comes from the machine's own counter, so it is where the run had got to, not the stop
  // that was asked for.
  std::fprintf(stderr, "novaduel: interrupted at tick %llu; nothing written\n",
               static_cast<unsigned long long>(pc::PC.TimerInterrupts()));
}

// Has to pass before a VideoRun is made, which uses the file kind and the colour without testing
// them again. Without --video, the options that shape one are refused instead of being silently
// ignored.
void CheckVideo(const Options& o, uint64_t ticks) {
  if (!o.video) {
    for (const auto& [given, option] : {std::pair{o.videoScale.has_value(), "--video-scale"},
                                        {o.color.has_value(), "--color"},
                                        {o.from.has_value(), "--from"},
                                        {o.to.has_value(), "--to"}}) {
      if (given) throw BadInput(std::string(option) + " is for --video");
    }
    return;
  }
#if ND_VIDEO
  if (o.net.Networked()) throw BadInput("--video is not written by a networked peer");
  if (!VideoKindFor(*o.video)) {
    throw BadInput("--video " + *o.video + ": the name must end in .mp4, .webm, .gif or .apng");
  }
  if (o.color && !PhosphorColour(*o.color)) {
    throw BadInput("--color: '" + *o.color + "' " + std::string(kPhosphorChoice));
  }
  const uint64_t from = o.from.value_or(0), to = o.to.value_or(ticks);
  if (to > ticks) {
    throw BadInput("--to " + std::to_string(to) + " lies past the run's end at tick " +
                   std::to_string(ticks));
  }
  // An equal pair is refused too: the end is exclusive, so the stretch would hold no frame.
  if (from >= to) {
    throw BadInput("--from " + std::to_string(from) + " must lie before --to " +
                   std::to_string(to));
  }
#else
  (void)ticks;
  throw BadInput("--video is not in this build");
#endif
}

#if ND_VIDEO
// The run with its video: a frame at every 1/60 s of the stretch asked for, the picture the
// adapter shows at that moment, and the sound of that stretch; then on to the run's end.
class VideoRun {
 public:
  // Turns the ticks into virtual time, the unit the rest of the class works in. The progress bar
  // is drawn only when stderr is a terminal, so a log file gets none of its control codes.
  VideoRun(const Options& o, uint64_t ticks)
      : from_(TickTime(o.from.value_or(0))),
        to_(TickTime(o.to.value_or(ticks))),
        progress_(isatty(STDERR_FILENO) == 1) {}

  bool Open(const Options& o) {
    const uint32_t colour = o.color ? *PhosphorColour(*o.color) : 0xFFFFFF;
    return file_.Open(*o.video, *VideoKindFor(*o.video), static_cast<int>(o.videoScale.value_or(2)),
                      colour);
  }

  // Sample n of the run shows virtual time n / 48,000 s.
  void Sound(const std::vector<int16_t>& samples) {
    const uint64_t first = SampleAt(from_), end = SampleAt(to_);
    // Keeps the overlap of this block with the stretch. With the stretch at samples 800 to 2,000
    // and blocks of 1,024, the first block gives 224 samples from its index 800, the second 976
    // from its index 0.
    const uint64_t lo = std::max(first, sample_), hi = std::min(end, sample_ + samples.size());
    if (lo < hi) file_.AddSound(samples.data() + (lo - sample_), hi - lo);
    // Blocks outside the stretch are counted as well; otherwise later ones would be taken for
    // earlier sound.
    sample_ += samples.size();
  }

  // The signal that stopped it, or 0.
  int Run(Session& session, uint64_t ticks) {
    // Each frame's time is worked out from its number instead of by adding a rounded step, so the
    // rounding stays under one cycle however long the video is.
    for (uint64_t n = 0;; ++n) {
      const uint64_t t =
          from_ + static_cast<uint64_t>(static_cast<unsigned __int128>(n) * pc::kPitHz / kVideoFps);
      if (t >= to_) break;
      session.RunUntil(t);
      if (StopSignal()) return StopSignal();
      if (session.Stopped()) break;
      file_.AddFrame(pc::PC.video);
      Show(t);
    }
    if (progress_) std::fputs("\r\033[K", stderr);
    // The other outputs describe the stop at `ticks`, which may lie well past the video's end. The
    // sound between the last frame and that end also reaches Sound() only from here on.
    return RunUnlessInterrupted(session, ticks);
  }

  VideoFile& File() { return file_; }

 private:
  // The first sample at or after `time`, rounding up. Used for both ends, it makes the range
  // half-open: a sample exactly at the end is left out.
  static uint64_t SampleAt(uint64_t time) {
    return static_cast<uint64_t>(
        (static_cast<unsigned __int128>(time) * kVideoSampleRate + pc::kPitHz - 1) / pc::kPitHz);
  }

  void Show(uint64_t t) {
    if (!progress_) return;
    // `t` is before to_, so this runs from 0 to 99 and the bar stops at 39 of its 40 marks; 50 %
    // fills 20.
    const int percent = static_cast<int>((t - from_) * 100 / (to_ - from_));
    // Redrawn when the whole percentage changes, not at every frame; shown_ starts at -1 so that 0
    // % is drawn too.
    if (percent == shown_) return;
    shown_ = percent;
    char bar[41];
    std::fill(bar, bar + 40, ' ');
    std::fill(bar, bar + percent * 40 / 100, '#');
    bar[40] = 0;
    std::fprintf(stderr, "\rnovaduel: video [%s] %3d %%", bar, percent);
  }

  uint64_t from_, to_;
  bool progress_;
  int shown_ = -1;
  uint64_t sample_ = 0;
  VideoFile file_;
};
#endif

// Declared ahead because RunHeadless, outside the unnamed namespace, calls it before its
// definition.
int Run(int argc, char** argv);

}  // namespace

// Ctrl+C, a closed terminal or SIGTERM at any moment: the outputs are all the old ones or all
// new, no temporary file is left, and the status is 128 + the signal's number.
int RunHeadless(int argc, char** argv) {
  // Comes before Run, which creates the outputs, so that the handling of signals is in place by
  // the time there is something to discard.
  CatchStopSignals();
  return FinalStatus(Run(argc, argv));
}

namespace {

int Run(int argc, char** argv) {
  Options o;
  Replay replay;
  uint64_t ticks = 0;
  RunOutputs outputs;
#if ND_VIDEO
  std::unique_ptr<VideoRun> video;
#endif
  try {
    o = ParseOptions(argc, argv);
    if (o.help) {
      std::fputs(kUsage, stdout);
#if ND_NETWORK
      std::fputs(
          "\nA networked peer instead, paced in real time, flying its own side with the "
          "replay's keys:\n",
          stdout);
      std::fputs(net::kNetUsage, stdout);
#endif
      return 0;
    }
    if (o.replay) replay = LoadReplay(*o.replay);
    for (const std::string& w : replay.warnings) std::fprintf(stderr, "novaduel: %s\n", w.c_str());
    // Picks the stop: --ticks first, then the replay's 'end', then its last key with a warning.
    // For a networked peer or a spectator `ticks` stays 0 here; a peer gets its stop through its
    // job instead.
    if (o.net.Networked() || !o.net.watch.empty()) {
      if (o.wav) throw BadInput("--wav is not written by a networked peer");
    } else if (o.ticks) {
      ticks = *o.ticks;
    } else if (replay.endTick) {
      ticks = *replay.endTick;
    } else if (!replay.keys.empty()) {
      ticks = TicksToLastKey(replay);
      std::fprintf(stderr,
                   "novaduel: %s: warning: no 'end': the recording was cut off; it plays to its "
                   "last key (tick %llu)\n",
                   o.replay->c_str(), static_cast<unsigned long long>(ticks));
    } else {
      throw BadInput("--ticks N is needed unless the replay ends with 'end T'");
    }
    // These checks come before the outputs are opened, so a refused command line has not yet
    // created an output.
    CheckFiles(o);
    CheckWavLength(o, ticks);
    CheckVideo(o, ticks);
    // Made now, so that a folder that takes no files, or an output another program is
    // writing, is found before anything runs.
    if (std::string error = outputs.Open({o.screenshot, o.state, o.wav, o.record});
        !error.empty()) {
      throw BadInput(error);
    }
#if ND_VIDEO
    if (o.video) {
      video = std::make_unique<VideoRun>(o, ticks);
      if (!video->Open(o)) throw BadInput(video->File().Error());
      // Puts the video in the same set as the other outputs, so that it is written or discarded
      // with them.
      outputs.Add(&video->File().Output(), "video");
    }
#endif
  } catch (const std::runtime_error& e) {  // BadInput and ReplayError
    std::fprintf(stderr, "novaduel: %s\n", e.what());
    return 2;
  }

#if ND_NETWORK
  if (o.net.Networked()) {
    // A peer's stop may be empty, where a local run without one is refused. The keys are moved
    // out, so `replay` no longer holds them after this.
    net::HeadlessPeerJob job{o.seed ? o.seed : std::optional<uint32_t>(replay.seed),
                             std::move(replay.keys), o.ticks ? o.ticks : replay.endTick, &outputs,
                             o.record.has_value()};
    return net::RunHeadlessPeer(o.net, job);
  }
  if (!o.net.watch.empty()) {
    net::HeadlessPeerJob job{std::nullopt, {}, std::nullopt, &outputs, o.record.has_value()};
    return net::RunHeadlessSpectator(o.net, job);
  }
#endif

  SessionConfig config;
  config.seed = o.seed ? *o.seed : replay.seed;
  config.keys = std::move(replay.keys);
  config.recordKeys = o.record.has_value();
  // The sink keeps a pointer into `outputs`, which is declared before the session and so outlives
  // it. Wav() gives null when there is no WAV to write.
  if (WavStream* wav = outputs.Wav()) {
    config.audioSink = [wav](const std::vector<int16_t>& s) { wav->Append(s.data(), s.size()); };
  }
#if ND_VIDEO
  if (video) {
    // Replaces the sink set above, so it has to feed the WAV as well as the video.
    config.audioSink = [wav = outputs.Wav(), &video](const std::vector<int16_t>& s) {
      if (wav) wav->Append(s.data(), s.size());
      video->Sound(s);
    };
  }
#endif
  Session session(config);
  StopHereForTests("opened");
#if ND_VIDEO
  const int stop = video ? video->Run(session, ticks) : RunUnlessInterrupted(session, ticks);
#else
  const int stop = RunUnlessInterrupted(session, ticks);
#endif
  if (int signal = stop) {
    SayInterrupted();
    outputs.Discard();
    return 128 + signal;
  }
  // Has to come before the video is finished and the outputs are written, because the sink feeds
  // both.
  session.FinishAudio();

  if (!pc::PC.DosOutput().empty()) std::printf("%s\n", pc::PC.DosOutput().c_str());
  std::fflush(stdout);

  // Only when every output is whole does any of them replace what was there.
  const Replay recording = o.record ? session.Recording(ticks) : Replay{};
#if ND_VIDEO
  // The video's encoders drain and its file gets its end before the set is put in place.
  if (video && !video->File().Finish()) {
    std::fprintf(stderr, "novaduel: cannot write the video: %s\n", video->File().Error().c_str());
    outputs.Discard();
    return 1;
  }
#endif
  StopHereForTests("ran");
  switch (outputs.Write(&recording)) {
    case CommitEnd::Done:
      StopHereForTests("written");
      // A signal this late cannot undo the files already in place, so it is only reported;
      // RunHeadless passes the 0 through FinalStatus.
      if (StopSignal()) {
        std::fputs("novaduel: interrupted with every output written\n", stderr);
      }
      return 0;
    case CommitEnd::Stopped:
      SayInterrupted();
      return 128 + StopSignal();
    case CommitEnd::Failed:
      outputs.SayFailures();
      return 1;
  }
  // Reached only with a value outside the three cases, and counted as a failure.
  return 1;
}

}  // namespace

}  // namespace nd::host
