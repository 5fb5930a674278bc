#include "host/desktop/game_runner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef __linux__
#include <pthread.h>
#endif

#include "host/common/virtual_clock.hpp"
#include "host/desktop/steady_ns.hpp"
#include "host/input/short_presses.hpp"
#include "host/replay/replay_player.hpp"
#include "machine/boot.hpp"
#include "machine/costs.hpp"
#include "machine/keyboard.hpp"
#include "machine/pause.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::desktop {

using pc::PC;
using Steady = std::chrono::steady_clock;

namespace {

// A game thread on its own clock looks at it at least this often (4.6 ms in PIT cycles), so
// that a new picture is ready well before the next refresh. A key wakes it at once.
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

// Without a callback for this long the game thread stands in for the sound device.
constexpr std::chrono::milliseconds kStandInAfter{100};

// Behind by more than this (the process was stopped, the machine slept): skip the gap instead
// of racing through it.
constexpr uint64_t kMaxCatchUp = pc::kPitHz / 4;

constexpr uint64_t kTick = machine::kGameTimerDivisor;

// The player's speeds, as game time over playback time: 1/4, 1/2, 1, 2, 4 and 8 times.
constexpr std::array<std::array<uint64_t, 2>, 6> kSpeeds{
    {{1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}, {8, 1}}};
constexpr int kNormalSpeed = 2;

// Counter 2 in its square-wave mode, as a tone is set up: what brings the speaker back to the
// machine's state after a jump or a pause.
constexpr uint16_t kPit2SquareWave = 0xB6;

// A kill or a crash loses at most the keys of this last stretch of the recording.
constexpr std::chrono::milliseconds kFlushEvery{500};

}  // namespace

GameRunner::GameRunner(RunnerConfig config, AudioOut* audio, std::function<void()> onEnd,
                       std::function<void()> onPicture)
    : config_(std::move(config)),
      audio_(audio),
      onEnd_(std::move(onEnd)),
      onPicture_(std::move(onPicture)),
      volume_(static_cast<int>(std::lround(config_.volume * 100))) {
  playerView_.active = config_.player.has_value();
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

void GameRunner::Post(Kind kind, PcKey key, PlayerCommand command, uint64_t value) {
  {
    std::lock_guard lock(inboxMutex_);
    inbox_.push_back({kind, key, Steady::now(), command, value});
    inboxFilled_.store(true, std::memory_order_release);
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
void GameRunner::Player(PlayerCommand command, uint64_t value) {
  Post(Kind::Player, kNoKey, command, value);
}

PlayerView GameRunner::PlayerState() const {
  std::lock_guard lock(pictureMutex_);
  return playerView_;
}

bool GameRunner::NewerPicture(uint64_t& version, Picture& out) {
  std::lock_guard lock(pictureMutex_);
  if (version_ == version) return false;
  version = version_;
  out = picture_;
  return true;
}

bool GameRunner::Paused() const {
  std::lock_guard lock(pictureMutex_);
  return paused_;
}

void GameRunner::TakeAnswered(uint64_t version, std::vector<KeyProbe>& out) {
  std::lock_guard lock(pictureMutex_);
  auto answered = [&](const KeyProbe& p) { return p.versionBefore < version; };
  for (const KeyProbe& p : probes_) {
    if (answered(p)) out.push_back(p);
  }
  std::erase_if(probes_, answered);
}

// What one look at the clock hands to the next.
struct GameRunner::Live {
  host::VirtualClock clock;
  Typematic keyboard{[](uint64_t time, uint8_t byte) { PC.QueueKey(time, byte); }};
  input::ShortPresses presses{keyboard, kTick};
  int volume;
  pc::SpeakerRenderer speaker;
  bool sound;
  std::vector<int16_t> pcm;
  size_t scripted = 0;
  std::vector<KeyProbe> probes;
  std::vector<Event> events;
  Shown shown;

  // The replay player while it is watched, and how game time follows the clock: the clock
  // reads playback time, in which the sound is laid out; game time runs from game0 at the
  // speed's rate of playback time from play0, and stands still while paused. Without a player
  // the two are one.
  std::unique_ptr<host::ReplayPlayer> player;
  bool watchingPlayer = false;
  uint64_t game0 = 0;
  uint64_t play0 = 0;
  uint64_t play = 0;  // the playback time of this look
  int speed = kNormalSpeed;
  bool paused = false;

  uint64_t Game(uint64_t at) const {
    if (paused || at <= play0) return game0;
    const auto& [num, den] = kSpeeds[static_cast<size_t>(speed)];
    return game0 + static_cast<uint64_t>(static_cast<unsigned __int128>(at - play0) * num / den);
  }
  uint64_t Play(uint64_t game) const {
    if (game <= game0) return play0;
    const auto& [num, den] = kSpeeds[static_cast<size_t>(speed)];
    return play0 + static_cast<uint64_t>(static_cast<unsigned __int128>(game - game0) * den / num);
  }
  // From this look on, game time runs on from where the machine is.
  void Reanchor() {
    game0 = PC.Now();
    play0 = play;
  }

  Live(int volumePercent, bool withSound, int64_t framePeriodNs)
      : volume(volumePercent),
        speaker({static_cast<uint32_t>(kSampleRate), volumePercent / 100.0f}),
        sound(withSound),
        shown(framePeriodNs) {}
};

GameRunner::~GameRunner() {
  if (thread_.joinable()) {
    Quit();
    thread_.join();
  }
}

void GameRunner::Run() {
  if (config_.net) {
    RunNetworked();
    if (onEnd_) onEnd_();
    return;
  }
  const bool sound = audio_ && audio_->IsOpen();
  live_ =
      std::make_unique<Live>(volume_.load(std::memory_order_relaxed), sound, config_.framePeriodNs);
  if (config_.player) {
    live_->player = std::make_unique<host::ReplayPlayer>(std::move(*config_.player));
    live_->watchingPlayer = true;
  } else {
    machine::Boot({config_.timeOfDay, config_.displayPresent});
    PC.recordKeys = config_.recordKeys;
  }
  live_->clock.Anchor(Steady::now(), PC.Now());
  live_->Reanchor();

  const Step end = sound ? RunFromDevice() : RunOnOwnClock();
  // Leaving the player, the recording holds what was watched up to there.
  if (live_->watchingPlayer) Command({Kind::Player, kNoKey, {}, PlayerCommand::TakeOver, 0});
  if (end == Step::Quit) Leave(live_->keyboard);
  TakeDelivered();
  Record(true);

  result_.state = PC.State();
  result_.exitStatus = PC.ExitStatus();
  result_.dosOutput = PC.DosOutput();
  result_.ticks = PC.TimerInterrupts();
  live_.reset();
  if (onEnd_) onEnd_();
}

// Without sound the game thread keeps its own rhythm.
GameRunner::Step GameRunner::RunOnOwnClock() {
  auto next = Steady::now();
  for (;;) {
    {
      std::unique_lock lock(inboxMutex_);
      inboxSignal_.wait_until(lock, next, [&] { return !inbox_.empty(); });
    }
    TakeInbox();
    if (Step step = Look(Steady::now()); step != Step::Go) return step;
    Record(false);
    // Paused, nothing falls due: a look per refresh answers the player's keys and the bar.
    next = live_->paused ? Steady::now() + std::chrono::nanoseconds(config_.framePeriodNs)
                         : live_->clock.RealAt(live_->Play(NextLook(PC.Now())));
  }
}

// With sound the device's callback runs the game, just before it takes the sound: one thread
// woken instead of two, and the sound that much fresher. The game thread stays to take a key
// at once (as it would on its own clock), to write the recording, to take the game back when
// it ends, and to stand in for a device that has stopped asking (a suspended sound server), so
// that the picture never freezes.
GameRunner::Step GameRunner::RunFromDevice() {
  lastLookNs_.store(SteadyNs(), std::memory_order_relaxed);
  audio_->DriveFrom([this] { LookFromDevice(); });
  audio_->Resume();
  for (;;) {
    bool keys;
    {
      std::unique_lock lock(inboxMutex_);
      keys = inboxSignal_.wait_for(lock, kStandInAfter,
                                   [&] { return !inbox_.empty() || handedBack_.has_value(); });
      if (handedBack_) break;
    }
    const auto quiet =
        std::chrono::nanoseconds(SteadyNs() - lastLookNs_.load(std::memory_order_relaxed));
    if (keys || quiet > kStandInAfter) {
      audio_->Lock();
      LookFromDevice();
      audio_->Unlock();
    }
    Record(false);
  }
  audio_->DriveFrom({});
  return *handedBack_;
}

// On the device's thread, or on the game thread holding the device.
void GameRunner::LookFromDevice() {
  if (!TakeInbox()) return;
  const Steady::time_point now = Steady::now();
  lastLookNs_.store(SteadyNs(now), std::memory_order_relaxed);
  if (Step step = Look(now); step != Step::Go) {
    std::lock_guard lock(inboxMutex_);
    handedBack_ = step;
    inboxSignal_.notify_one();
  }
}

// The window's events since the last look; false, taking none, once the game is handed back.
// Only a look hands the game back and one look runs at a time, so a look reads handedBack_
// without the lock; and most looks find the inbox empty without taking it either.
bool GameRunner::TakeInbox() {
  Live& l = *live_;
  l.events.clear();
  if (handedBack_) return false;
  if (!inboxFilled_.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(inboxMutex_);
  l.events.assign(inbox_.begin(), inbox_.end());
  inbox_.clear();
  inboxFilled_.store(false, std::memory_order_relaxed);
  return true;
}

// Hands the events taken to the game, lets virtual time catch up with `now`, and passes on
// the sound and the picture.
GameRunner::Step GameRunner::Look(Steady::time_point now) {
  Live& l = *live_;
  l.play = l.clock.VirtualAt(now);
  uint64_t target = l.Game(l.play);
  if (target > PC.Now() + kMaxCatchUp) {
    l.clock.Anchor(now, l.Play(PC.Now()));
    l.play = l.clock.VirtualAt(now);
    l.Reanchor();
    target = PC.Now();
  }

  // The replay's keys first, then the player's; while a replay runs the player only watches.
  auto replaying = [&] {
    return l.scripted < config_.script.size() ||
           (config_.scriptEndTick && PC.TimerInterrupts() < config_.scriptEndTick);
  };
  const bool scripted = replaying();
  const bool watching = scripted || l.watchingPlayer;
  while (l.scripted < config_.script.size() && config_.script[l.scripted].time <= target) {
    PC.QueueKey(config_.script[l.scripted].time, config_.script[l.scripted].byte);
    ++l.scripted;
  }
  if (!TakeEvents(target, watching)) return Step::Quit;
  target = std::max(l.Game(l.play), PC.Now());  // the player's commands may have moved it
  l.presses.Until(target);

  bool handOver = false;
  if (l.watchingPlayer) {
    l.player->RunUntil(target);
    // Played to its end, a replay hands the keys over as a straight one does; sent there (End,
    // a seek) it stays paused in the player, for a look back.
    handOver = !l.paused && l.player->AtEnd() && PC.State() == pc::RunState::Running;
  } else {
    PC.RunUntil(target);
  }
  TakeDelivered();
  if (l.paused) PC.speakerEvents.clear();
  if (l.sound) PassSound(l.play);
  PC.speakerEvents.clear();
  PassPicture(l.shown, l.probes, now);
  if (l.watchingPlayer) {
    PublishPlayer();
    l.player->BuildAhead(host::Keyframes::kFirstSpacingTicks);
  }
  if (PC.State() != pc::RunState::Running) return Step::Ended;
  if (handOver) Command({Kind::Player, kNoKey, {}, PlayerCommand::TakeOver, 0});
  if ((scripted && !replaying()) || handOver) {
    std::fprintf(stderr, "novaduel: the replay has ended; the keys are yours\n");
  }
  return Step::Go;
}

void GameRunner::PublishPlayer() {
  const Live& l = *live_;
  PlayerView view{true, PC.Now(), l.player->EndTime(), l.paused, l.speed};
  std::lock_guard lock(pictureMutex_);
  playerView_ = view;
}

// Moves the player to `time`; the sound begins afresh there.
void GameRunner::Jump(uint64_t time) {
  Live& l = *live_;
  l.player->Seek(time);
  if (l.player->AtEnd()) l.paused = true;  // only playing on to the end hands over
  PC.speakerEvents.clear();
  l.Reanchor();
  Resound();
}

// Brings the speaker to the machine's state at this look's moment, or silences it while
// paused: after a jump or a pause the writes that made its state were never heard.
void GameRunner::Resound() {
  Live& l = *live_;
  if (!l.sound) return;
  const uint64_t at = l.play;
  if (l.paused) {
    l.speaker.Feed({at, pc::SpeakerWrite::Port61, static_cast<uint16_t>(PC.Port61() & ~3)});
    return;
  }
  l.speaker.Feed({at, pc::SpeakerWrite::Pit2Control, kPit2SquareWave});
  l.speaker.Feed({at, pc::SpeakerWrite::Pit2Count, PC.Pit2Divisor()});
  l.speaker.Feed({at, pc::SpeakerWrite::Port61, PC.Port61()});
}

void GameRunner::Command(const Event& e) {
  Live& l = *live_;
  if (!l.watchingPlayer) return;
  constexpr uint64_t kTick = machine::kGameTimerDivisor;
  const uint64_t now = PC.Now();
  const uint64_t end = l.player->EndTime();
  const uint64_t ticks = e.value * kTick;
  switch (e.command) {
    case PlayerCommand::PauseOrGo:
      if (!l.paused || now < end) l.paused = !l.paused;
      l.Reanchor();
      Resound();
      break;
    case PlayerCommand::StepBack:
      if (l.paused && now > 0) Jump((now - 1) / kTick * kTick);
      break;
    case PlayerCommand::StepOn:
      if (l.paused) Jump((now / kTick + 1) * kTick);
      break;
    case PlayerCommand::Back:
      Jump(now > ticks ? now - ticks : 0);
      break;
    case PlayerCommand::On:
      Jump(std::min(end, now + ticks));
      break;
    case PlayerCommand::ToStart:
      Jump(0);
      break;
    case PlayerCommand::ToEnd:
      l.paused = true;
      Jump(end);
      break;
    case PlayerCommand::Speed:
      l.Reanchor();
      l.speed = static_cast<int>(std::min<uint64_t>(e.value, kSpeeds.size() - 1));
      break;
    case PlayerCommand::SeekTo:
      Jump(std::min(end, e.value * kTick));
      break;
    case PlayerCommand::TakeOver: {
      // From the moment shown the keys are the player's, at the normal speed; the recording
      // begins with what the replay delivered up to it.
      l.player->TakeOver();
      l.watchingPlayer = false;
      PC.recordKeys = config_.recordKeys;
      if (config_.recordKeys) {
        std::vector<pc::KeyByte> sofar = l.player->DeliveredSoFar();
        std::lock_guard lock(recordMutex_);
        toRecord_.insert(toRecord_.begin(), sofar.begin(), sofar.end());
      }
      l.paused = false;
      l.speed = kNormalSpeed;
      l.Reanchor();
      Resound();
      std::lock_guard lock(pictureMutex_);
      playerView_.active = false;
      break;
    }
  }
}

// The window's keys, each queued at the moment it happened; false when asked to quit.
bool GameRunner::TakeEvents(uint64_t target, bool watching) {
  Live& l = *live_;
  // Only a look changes the version, and one look at a time runs.
  const uint64_t versionBefore = version_;
  l.probes.clear();
  for (const Event& e : l.events) {
    // Never at the moment already run to: a key queued there now would reach the program
    // after what ran at that moment, where a replay of the recording delivers it before.
    uint64_t at = std::max(std::min(l.Game(l.clock.VirtualAt(e.at)), target), PC.Now() + 1);
    switch (e.kind) {
      case Kind::Player:
        Command(e);
        break;
      case Kind::Press:
        if (watching) break;
        l.presses.Press(e.key, at);
        l.probes.push_back({e.key, e.at, versionBefore});
        break;
      case Kind::Release:
        if (!watching) l.presses.Release(e.key, at);
        break;
      case Kind::ReleaseAll:
        l.presses.ReleaseAll(at);
        break;
      case Kind::Quit:
        return false;
    }
  }
  return true;
}

// The sound up to playback time `until`; the machine's speaker writes are laid out in playback
// time, so that at another speed they come at that rate.
void GameRunner::PassSound(uint64_t until) {
  Live& l = *live_;
  if (int v = volume_.load(std::memory_order_relaxed); v != l.volume) {
    l.volume = v;
    l.speaker.SetVolume(l.volume / 100.0f);
  }
  for (const pc::SpeakerEvent& e : PC.speakerEvents)
    l.speaker.Feed({l.Play(e.time), e.what, e.value});
  l.pcm.clear();
  uint64_t firstSample = l.speaker.SamplesRendered();
  l.speaker.RenderUntil(until, l.pcm);
  // Sample n carries the sound of a moment kLatency samples earlier.
  uint64_t shown =
      firstSample > pc::SpeakerRenderer::kLatency ? firstSample - pc::SpeakerRenderer::kLatency : 0;
  uint64_t sampleTime = shown * pc::kPitHz / kSampleRate;
  audio_->Push(l.pcm.data(), l.pcm.size(), SteadyNs(l.clock.RealAt(sampleTime)));
}

void GameRunner::PassPicture(Shown& shown, const std::vector<KeyProbe>& probes,
                             Steady::time_point now) {
  // A pause draws nothing in a game; the window says so, so it is told as a picture would be.
  const bool paused = machine::Paused();
  if (shown.first || PC.video != shown.published || paused != shown.paused) {
    shown.first = false;
    shown.telling.Published();
    shown.published = PC.video;
    shown.paused = paused;
    std::lock_guard lock(pictureMutex_);
    picture_ = shown.published;
    paused_ = paused;
    ++version_;
    probes_.insert(probes_.end(), probes.begin(), probes.end());
  } else if (!probes.empty()) {
    std::lock_guard lock(pictureMutex_);
    probes_.insert(probes_.end(), probes.begin(), probes.end());
  }
  if (onPicture_ && shown.telling.Due(now, PC.TimerInterrupts())) onPicture_();
}

void GameRunner::TakeDelivered() {
  if (PC.deliveredKeys.empty()) return;
  std::lock_guard lock(recordMutex_);
  toRecord_.insert(toRecord_.end(), PC.deliveredKeys.begin(), PC.deliveredKeys.end());
  PC.deliveredKeys.clear();
}

// The recording grows as the game goes; nothing of it waits in memory for the exit. Written
// by the game thread alone, so that a slow disk never holds up the sound device.
void GameRunner::Record(bool now) {
  host::RecordingWriter* recording = config_.recording;
  std::vector<pc::KeyByte> keys;
  {
    std::lock_guard lock(recordMutex_);
    keys.swap(toRecord_);
  }
  if (!recording) return;
  for (const pc::KeyByte& k : keys) recording->Add(k);
  Steady::time_point t = Steady::now();
  if (recording->HasPending() && (now || t - lastFlush_ >= kFlushEvery)) {
    // A failure sticks: told at once, the exit status says it again.
    if (!recording->Flush() && !recordingFailed_) {
      recordingFailed_ = true;
      if (config_.onRecordingFailed) config_.onRecordingFailed(recording->Error());
    }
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
