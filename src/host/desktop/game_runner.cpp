#include "host/desktop/game_runner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef __linux__
#include <pthread.h>
#endif

#include "host/common/virtual_clock.hpp"
#include "machine/boot.hpp"
#include "machine/keyboard.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::desktop {

using pc::PC;
using Steady = std::chrono::steady_clock;

namespace {

// The game thread looks at the clock at least this often (4.6 ms in PIT cycles), so that sound
// reaches the device within a few milliseconds and a new picture is ready well before the next
// refresh. A key wakes it at once. (Waking only twice a frame saved little and put a speaker
// write 5 ms later on its way to the device.)
constexpr uint64_t kLongestLook = 5'490;

// The next moment to look: in step with the timer, a whole fraction of its period apart and
// one of them exactly at each timer interrupt, so that what a tick does reaches the window at
// once.
uint64_t NextLook(uint64_t now) {
  uint64_t divisor = PC.Timer0Divisor();
  uint64_t step = divisor / ((divisor + kLongestLook - 1) / kLongestLook);
  uint64_t due = PC.NextTimerInterrupt();
  if (due == pc::kNever || due <= now) return now + step;
  uint64_t look = due - (due - now - 1) / step * step;
  if (look - now < step / 4) look += step;  // too close to be worth a wake of its own
  return std::min(look, due);
}

// Behind by more than this (the process was stopped, the machine slept): skip the gap instead
// of racing through it.
constexpr uint64_t kMaxCatchUp = pc::kPitHz / 4;

constexpr uint64_t kTick = machine::kGameTimerDivisor;

// A kill or a crash loses at most the keys of this last stretch of the recording.
constexpr std::chrono::milliseconds kFlushEvery{500};

int64_t Ns(Steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

GameRunner::GameRunner(RunnerConfig config, AudioOut* audio, std::function<void()> onEnd,
                       std::function<void()> onPicture)
    : config_(std::move(config)),
      audio_(audio),
      onEnd_(std::move(onEnd)),
      onPicture_(std::move(onPicture)),
      volume_(static_cast<int>(std::lround(config_.volume * 100))) {}

GameRunner::~GameRunner() {
  if (thread_.joinable()) {
    Quit();
    thread_.join();
  }
}

void GameRunner::Start() {
  thread_ = std::thread([this] { Run(); });
#ifdef __linux__
  pthread_setname_np(thread_.native_handle(), "novaduel-game");
#endif
}

void GameRunner::Join() {
  if (thread_.joinable()) thread_.join();
}

void GameRunner::Post(Kind kind, PcKey key) {
  {
    std::lock_guard lock(inboxMutex_);
    inbox_.push_back({kind, key, Steady::now()});
  }
  inboxSignal_.notify_one();
}

void GameRunner::Press(PcKey key) {
  Post(Kind::Press, key);
}
void GameRunner::Release(PcKey key) {
  Post(Kind::Release, key);
}
void GameRunner::ReleaseAll() {
  Post(Kind::ReleaseAll, kNoKey);
}
void GameRunner::Quit() {
  Post(Kind::Quit, kNoKey);
}

bool GameRunner::NewerPicture(uint64_t& version, Picture& out) {
  std::lock_guard lock(pictureMutex_);
  if (version_ == version) return false;
  version = version_;
  out = picture_;
  return true;
}

void GameRunner::TakeAnswered(uint64_t version, std::vector<KeyProbe>& out) {
  std::lock_guard lock(pictureMutex_);
  auto answered = [&](const KeyProbe& p) { return p.versionBefore < version; };
  for (const KeyProbe& p : probes_) {
    if (answered(p)) out.push_back(p);
  }
  std::erase_if(probes_, answered);
}

void GameRunner::Run() {
  if (config_.net) {
    RunNetworked();
    if (onEnd_) onEnd_();
    return;
  }
  machine::Boot({config_.timeOfDay, config_.displayPresent});
  PC.recordKeys = config_.recordKeys;

  host::VirtualClock clock;
  clock.Anchor(Steady::now(), PC.Now());
  Typematic keyboard([](uint64_t time, uint8_t byte) { PC.QueueKey(time, byte); });
  int volume = volume_.load(std::memory_order_relaxed);
  pc::SpeakerRenderer speaker({static_cast<uint32_t>(kSampleRate), volume / 100.0f});
  std::vector<int16_t> pcm;
  size_t scripted = 0;
  Picture published{};
  bool first = true;
  std::vector<KeyProbe> probes;
  std::vector<Event> events;
  bool quit = false;
  bool sound = audio_ && audio_->IsOpen();
  if (sound) audio_->Resume();

  // The window is told of a new picture at most once a refresh: it could show no more.
  const auto frame = std::chrono::nanoseconds(config_.framePeriodNs);
  auto next = Steady::now();
  auto told = next - frame;
  bool unshown = false;  // a picture published that the window has not been told of
  while (!quit) {
    events.clear();
    {
      std::unique_lock lock(inboxMutex_);
      inboxSignal_.wait_until(lock, next, [&] { return !inbox_.empty(); });
      events.assign(inbox_.begin(), inbox_.end());
      inbox_.clear();
    }
    Steady::time_point now = Steady::now();
    uint64_t target = clock.VirtualAt(now);
    if (target > PC.Now() + kMaxCatchUp) {
      clock.Anchor(now, PC.Now());
      target = PC.Now();
    }

    // The replay's keys first, then the player's; while a replay runs the player only watches.
    auto replaying = [&] {
      return scripted < config_.script.size() ||
             (config_.scriptEndTick && PC.TimerInterrupts() < config_.scriptEndTick);
    };
    const bool watching = replaying();
    while (scripted < config_.script.size() && config_.script[scripted].time <= target) {
      PC.QueueKey(config_.script[scripted].time, config_.script[scripted].byte);
      ++scripted;
    }
    uint64_t versionBefore;
    {
      std::lock_guard lock(pictureMutex_);
      versionBefore = version_;
    }
    probes.clear();
    for (const Event& e : events) {
      // Never at the moment already run to: a key queued there now would reach the program
      // after what ran at that moment, where a replay of the recording delivers it before.
      uint64_t at = std::max(std::min(clock.VirtualAt(e.at), target), PC.Now() + 1);
      switch (e.kind) {
        case Kind::Press:
          if (watching) break;
          keyboard.Press(e.key, at);
          probes.push_back({e.key, e.at, versionBefore});
          break;
        case Kind::Release:
          if (!watching) keyboard.Release(e.key, at);
          break;
        case Kind::ReleaseAll:
          keyboard.ReleaseAll(at);
          break;
        case Kind::Quit:
          quit = true;
          break;
      }
    }
    if (quit) break;
    keyboard.RepeatUntil(target);

    PC.RunUntil(target);
    Record(false);

    if (sound) {
      if (int v = volume_.load(std::memory_order_relaxed); v != volume) {
        volume = v;
        speaker.SetVolume(volume / 100.0f);
      }
      for (const pc::SpeakerEvent& e : PC.speakerEvents) speaker.Feed(e);
      pcm.clear();
      uint64_t firstSample = speaker.SamplesRendered();
      speaker.RenderUntil(target, pcm);
      // Sample n carries the sound of a moment kLatency samples earlier.
      uint64_t shown = firstSample > pc::SpeakerRenderer::kLatency
                           ? firstSample - pc::SpeakerRenderer::kLatency
                           : 0;
      uint64_t sampleTime = shown * pc::kPitHz / kSampleRate;
      audio_->Push(pcm.data(), pcm.size(), Ns(clock.RealAt(sampleTime)));
    }
    PC.speakerEvents.clear();

    if (first || PC.video != published) {
      first = false;
      unshown = true;
      published = PC.video;
      std::lock_guard lock(pictureMutex_);
      picture_ = published;
      ++version_;
      probes_.insert(probes_.end(), probes.begin(), probes.end());
    } else if (!probes.empty()) {
      std::lock_guard lock(pictureMutex_);
      probes_.insert(probes_.end(), probes.begin(), probes.end());
    }
    if (PC.State() != pc::RunState::Running) break;
    if (unshown && onPicture_ && now - told >= frame * 3 / 4) {
      unshown = false;
      told = now;
      onPicture_();
    }
    next = clock.RealAt(NextLook(PC.Now()));
    if (watching && !replaying()) {
      std::fprintf(stderr, "novaduel: the replay has ended; the keys are yours\n");
    }
  }
  if (quit) Leave(keyboard);
  Record(true);

  result_.state = PC.State();
  result_.exitStatus = PC.ExitStatus();
  result_.dosOutput = PC.DosOutput();
  result_.ticks = PC.TimerInterrupts();
  if (onEnd_) onEnd_();
}

// The recording grows as the game goes; nothing of it waits in memory for the exit.
void GameRunner::Record(bool now) {
  host::RecordingWriter* recording = config_.recording;
  if (!recording) return;
  for (const pc::KeyByte& k : PC.deliveredKeys) recording->Add(k);
  PC.deliveredKeys.clear();
  Steady::time_point t = Steady::now();
  if (recording->HasPending() && (now || t - lastFlush_ >= kFlushEvery)) {
    recording->Flush();  // a failure sticks, and is reported at the exit
    lastFlush_ = t;
  }
}

// Asked to close: let go of every key and press F1 until the game has gone through its own way
// out, from a game back to attract mode and from there to DOS. Nobody watches any more, so
// virtual time runs as fast as it can.
void GameRunner::Leave(Typematic& keyboard) {
  uint64_t t = PC.Now();
  keyboard.ReleaseAll(t);
  for (int press = 0; press < 1000 && PC.State() == pc::RunState::Running; ++press) {
    PC.QueueKey(t, scan::kF1);
    PC.QueueKey(t + 3 * kTick, scan::kF1 | 0x80);
    t += 8 * kTick;
    PC.RunUntil(t);
    PC.speakerEvents.clear();
  }
  result_.ignoredQuit = PC.State() == pc::RunState::Running;
}

}  // namespace nd::desktop
