#pragma once
// The game as the page runs it, without any browser call: virtual time follows the page's
// clock, keys arrive with the moment they were pressed, the speaker is rendered at the audio
// device's rate and each frame hands over the picture. The page's glue only feeds it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/common/virtual_clock.hpp"
#include "host/input/pc_keys.hpp"
#include "host/replay/replay_format.hpp"
#include "host/web/web_player.hpp"
#include "pc/pc.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::web {

struct WebConfig {
  uint32_t seed = 0;
  host::Replay replay;        // keys to play back before the player's own; empty for none
  bool replayPlayer = false;  // the replay plays in the player (seek, speeds, steps, take over)
};

class WebGame {
 public:
  // Boots the machine; nothing runs until the first Frame. `ms` is the page's clock.
  WebGame(const WebConfig& config, double ms);

  // Keys as they happen, stamped with the page's clock; they reach the PC at the next Frame.
  // While a replay plays, the player only watches. A key let go sooner than a tick after its
  // press is held until then, so the game's poll sees every press, however short.
  void Press(input::PcKey key, double ms);
  void Release(input::PcKey key, double ms);
  // The page lost the keyboard: every held key goes up.
  void ReleaseAll(double ms);

  // Runs virtual time up to the real moment `ms`. Behind by more than a quarter of a second
  // (the tab was throttled, the machine slept), the game skips the gap instead of racing.
  void Frame(double ms);

  // The page is hidden: time stands still until Resume, which carries on from where it was.
  void Pause();
  void Resume(double ms);

  // For tests: runs on to the next tick boundary and stops there, so the picture is the one a
  // headless run of Recording() shows. Thaw lets time go again from there.
  void Freeze();
  void Thaw(double ms);
  // Runs on to the next tick boundary, as Freeze does, and lets time go on from there: what
  // Recording() then holds ends where the game stands.
  void Settle();
  bool Running() const { return !hidden_ && !frozen_ && !Stopped(); }

  // The page's audio is ready at `sampleRate` (0: the page has none). Until then the speaker's
  // writes are kept, so the page can set up its audio after the first picture.
  void StartSound(uint32_t sampleRate);

  // What the page shows and plays.
  const std::array<uint8_t, pc::kVideoBytes>& Video() const { return pc::PC.video; }
  // Speaker samples rendered by the frames since the last call.
  std::vector<int16_t>& Sound() { return sound_; }

  uint64_t Ticks() const { return pc::PC.TimerInterrupts(); }
  bool Stopped() const;
  size_t HeldKeys() const { return keyboard_.HeldKeys().size(); }
  // The replay player's controls; ignored without a player or once it has been taken over.
  void Player(PlayerCommand command, uint64_t value);
  // The player while it is watched; null without one or once taken over.
  const WebPlayer* Watched() const { return Watching() && player_ ? player_.get() : nullptr; }

  // Every key byte delivered so far, ending at the current tick or, mid-tick, at the end of
  // the tick that holds the last key: replaying it gives this run.
  host::Replay Recording() const;

 private:
  enum class Kind { Press, Release, ReleaseAll };
  struct Event {
    Kind kind;
    input::PcKey key;
    double ms;
  };
  // A key's press or release in virtual time, waiting for time to reach it.
  struct Due {
    Kind kind;
    input::PcKey key;
    uint64_t at;
  };

  bool Watching() const;
  uint64_t GameAt(uint64_t play) const { return player_ ? player_->GameAt(play) : play; }
  uint64_t PlayAt(uint64_t game) const { return player_ ? player_->PlayAt(game) : game; }
  uint64_t SoundTime() const;
  // From the page's moment `ms` on, time runs on from where the machine is.
  void Reanchor(double ms);
  void Resound();
  void RunTo(uint64_t target);
  void Schedule(const Event& e, uint64_t at, bool watching);
  void Deliver(uint64_t target);
  host::VirtualClock::Clock::time_point At(double ms) const;

  uint32_t seed_;
  host::Replay replay_;
  size_t scripted_ = 0;
  host::VirtualClock clock_;  // the page's clock to playback time
  std::unique_ptr<WebPlayer> player_;
  uint64_t play_ = 0;  // the playback time of the last frame
  input::Typematic keyboard_;
  std::optional<pc::SpeakerRenderer> speaker_;
  bool soundDecided_ = false;
  std::vector<pc::SpeakerEvent> early_;
  std::vector<int16_t> sound_;
  std::vector<Event> events_;
  std::vector<Due> due_;                     // in time order
  std::array<uint64_t, 0x202> pressedAt_{};  // by PcKey: when it last went down
  bool hidden_ = false;
  bool frozen_ = false;
};

}  // namespace nd::web
