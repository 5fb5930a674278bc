#pragma once
// The game: owns the emulated PC, lets its virtual time follow real time, hands it the keys,
// turns its speaker into sound and publishes each new picture for the window. It runs on a
// thread of its own, or, when there is sound, on the sound device's.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/audio_out.hpp"
#include "host/desktop/picture.hpp"
#include "host/desktop/picture_telling.hpp"
#include "host/input/pc_keys.hpp"
#include "host/net/net_options.hpp"
#include "host/replay/player_command.hpp"
#include "host/replay/replay_file.hpp"
#include "pc/pc.hpp"

namespace nd::net {
class Rollback;
}

namespace nd::desktop {

using input::kExtended;
using input::kNoKey;
using input::PcKey;
using input::Typematic;

struct RunnerConfig {
  uint32_t timeOfDay = 0;      // the BIOS clock at start-up: the random seed
  bool displayPresent = true;  // false: the game finds no adapter and leaves by itself
  bool recordKeys = false;
  float volume = 0.5f;
  // Key bytes to deliver instead of the player's (a replay), in time order.
  std::vector<pc::KeyByte> script;
  // A replay to watch in the player instead (seek, speeds, steps, takeover); script stays empty.
  std::optional<host::Replay> player;
  uint64_t scriptEndTick = 0;  // the replay's last tick; 0 when it gives none
  // Opened: every key byte delivered goes there as the game goes (recordKeys must be set).
  host::RecordingWriter* recording = nullptr;
  // Told once, from the game thread, the first time the recording cannot be written.
  std::function<void(const std::string&)> onRecordingFailed;
  int64_t framePeriodNs = 1'000'000'000 / 60;  // the display's refresh period
  // A networked game instead (see net_runner.cpp), and where its connection state goes.
  std::optional<net::NetOptions> net;
  std::function<void(const std::string&)> onNetStatus;
  std::function<void(const std::string&)> onRoomCode;  // a new room's code, K7QM-4XPZ
};

struct RunnerResult {
  pc::RunState state = pc::RunState::Running;
  int exitStatus = 0;
  std::string dosOutput;
  bool ignoredQuit = false;  // the game would not leave when asked
  uint64_t ticks = 0;
  // A networked game's: the seed the host chose, and the keys both sides agreed on.
  std::optional<uint32_t> agreedSeed;
  std::vector<pc::KeyByte> delivered;
};

using host::PlayerCommand;

// The replay player's state, for the window's bar.
struct PlayerView {
  bool active = false;  // watching a replay in the player (not yet taken over)
  uint64_t now = 0;     // PIT cycles
  uint64_t end = 0;
  bool paused = false;
  int speed = 2;  // as PlayerCommand::Speed counts
  bool operator==(const PlayerView&) const = default;
};

// A key press waiting for the first picture drawn after it.
struct KeyProbe {
  PcKey key;
  std::chrono::steady_clock::time_point pressedAt;
  uint64_t versionBefore;
};

class GameRunner {
 public:
  // `audio` may be null or closed; `onEnd` is called on the game thread once the game has
  // ended, by itself or because it was asked to; `onPicture` once per displayed frame at most,
  // when a new picture is there to be shown.
  GameRunner(RunnerConfig config, AudioOut* audio, std::function<void()> onEnd,
             std::function<void()> onPicture = {});
  ~GameRunner();
  GameRunner(const GameRunner&) = delete;
  GameRunner& operator=(const GameRunner&) = delete;

  void Start();
  void Join();

  // From the window's thread, in the order the events happened.
  void Press(PcKey key);
  void Release(PcKey key);
  void ReleaseAll();
  void Quit();  // leave the way a player would: the game says farewell
  // The replay player's controls; ignored when there is no player.
  void Player(PlayerCommand command, uint64_t value = 0);
  PlayerView PlayerState() const;
  // The speaker's loudness, 0..100; the game's own sound switch is untouched.
  void SetVolume(int percent) { volume_.store(percent, std::memory_order_relaxed); }

  // Copies the newest picture when it is newer than `version` (which is then updated).
  bool NewerPicture(uint64_t& version, Picture& out);
  // Whether the game stood paused at the newest picture.
  bool Paused() const;
  // Key presses whose first picture `version` is, for latency figures.
  void TakeAnswered(uint64_t version, std::vector<KeyProbe>& out);

  const RunnerResult& Result() const { return result_; }  // after Join

 private:
  enum class Kind { Press, Release, ReleaseAll, Quit, Player };
  struct Event {
    Kind kind;
    PcKey key;
    std::chrono::steady_clock::time_point at;
    PlayerCommand command = PlayerCommand::PauseOrGo;
    uint64_t value = 0;
  };

  enum class Step { Go, Quit, Ended };
  struct Live;

  void Post(Kind kind, PcKey key, PlayerCommand command = {}, uint64_t value = 0);
  void Command(const Event& e);
  void Jump(uint64_t time);
  void Resound();
  void PublishPlayer();
  void Run();
  Step RunOnOwnClock();
  Step RunFromDevice();
  void LookFromDevice();
  bool TakeInbox();
  Step Look(std::chrono::steady_clock::time_point now);
  bool TakeEvents(uint64_t target, bool watching);
  void PassSound(uint64_t target);
  // What the window was last given of the picture, and when it is next told.
  struct Shown {
    explicit Shown(int64_t framePeriodNs) : telling(framePeriodNs) {}
    Picture published{};
    bool paused = false;
    bool first = true;
    PictureTelling telling;
  };
  // Publishes the picture when it changed, with the presses it answers, and tells the window
  // when that is due.
  void PassPicture(Shown& shown, const std::vector<KeyProbe>& probes,
                   std::chrono::steady_clock::time_point now);
  void RunNetworked();
  void RunWatching();
  // A networked timeline's sound and picture, handed on after each of its steps.
  std::function<void(net::Rollback&)> TimelineOutput(Shown& shown);
  void Leave(Typematic& keyboard);
  void TakeDelivered();
  void Record(bool now);

  RunnerConfig config_;
  AudioOut* audio_;
  std::function<void()> onEnd_;
  std::function<void()> onPicture_;
  std::atomic<int> volume_;
  std::thread thread_;

  std::mutex inboxMutex_;
  std::condition_variable inboxSignal_;
  std::deque<Event> inbox_;
  std::atomic<bool> inboxFilled_{false};  // set with the mutex held, read without it

  mutable std::mutex pictureMutex_;
  Picture picture_{};
  uint64_t version_ = 0;  // changed by a look alone, under the mutex
  bool paused_ = false;
  std::vector<KeyProbe> probes_;
  PlayerView playerView_;

  std::unique_ptr<Live> live_;  // the game's side of a game at one keyboard, while it runs

  // While the sound device runs the game: why it handed the game back (guarded by the inbox's
  // mutex), and when it last looked.
  std::optional<Step> handedBack_;
  std::atomic<int64_t> lastLookNs_{0};

  std::mutex recordMutex_;
  bool recordingFailed_ = false;
  std::vector<pc::KeyByte> toRecord_;  // delivered, not yet given to the recording

  RunnerResult result_;
  std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace nd::desktop
