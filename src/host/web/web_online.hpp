#pragma once
// A game through the match server as the page plays it: a room asked for, the handshake, the
// networked game (or a spectator's), each taken a step at a time from the page's frames and
// key events, never waiting. The same room, handshake, rollback and spectator code as the
// desktop's; the page only hands in a connection, keys and the page's clock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/input/pc_keys.hpp"
#include "host/net/datagram.hpp"
#include "host/net/handshake.hpp"
#include "host/net/live_keys.hpp"
#include "host/net/net_game.hpp"
#include "host/net/room_link.hpp"
#include "host/net/spectator.hpp"
#include "host/replay/replay_format.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::web {

struct OnlineConfig {
  net::RoomRequest request;
  uint32_t seed = 0;                 // the game's, when this side makes the room
  std::optional<uint64_t> stopTick;  // where the game stops (?ticks=N), else it plays on
  std::string program;               // this program's version, as the handshake tells it
};

class WebOnline {
 public:
  enum class Phase { Entering, Waiting, Playing, Watching, Ended };

  // `server`: the connection to the match server, on its way.
  WebOnline(std::unique_ptr<net::Datagram> server, const OnlineConfig& config);
  ~WebOnline();

  // One step of everything, at each frame and after each key.
  void Step();
  // This side's keys; they go into the game at the next step.
  void Press(input::PcKey key) { keys_.Press(key); }
  void Release(input::PcKey key) { keys_.Release(key); }
  void ReleaseAll() { keys_.ReleaseAll(); }
  // This side leaves: the other is told, the game ends at the next step.
  void Leave() { leaving_ = true; }

  void StartSound(uint32_t sampleRate);
  std::vector<int16_t>& Sound() { return sound_; }

  Phase Now() const { return phase_; }
  bool Host() const { return config_.request.what == net::RoomRequest::What::Create; }
  // The room's code as K7QM-4XPZ once the server gave or confirmed it, else empty.
  const std::string& Code() const { return code_; }
  // The connection's state in words, and a count that changes whenever it does.
  const std::string& Status() const { return status_; }
  uint64_t StatusCount() const { return statusCount_; }
  // Why the game ended, once it has; empty for a game played to its end.
  const std::string& EndMessage() const { return endMessage_; }
  // The networked game's figures (round trip, rollbacks, traffic), as the desktop's --stats.
  std::string Figures() const;
  // Ticks run on this machine.
  uint64_t Ticks() const;
  // Both sides' keys up to the last tick both knew: a replay of the game so far. Empty until
  // a game began.
  std::optional<host::Replay> Recording() const;
  // True once a game began and the machine holds its picture.
  bool HasGame() const { return timeline_ != nullptr || (spectator_ && spectator_->Timeline()); }

 private:
  void Say(const std::string& s);
  void StepEntering();
  void StepHandshake();
  void StepGame();
  void StepWatching();
  void End(const std::string& message);
  void Frame(net::Rollback& tl);

  OnlineConfig config_;
  net::RoomLink* room_ = nullptr;  // owned by link_
  std::unique_ptr<net::Datagram> link_;
  Phase phase_ = Phase::Entering;
  std::string code_;
  std::string status_;
  uint64_t statusCount_ = 0;
  std::string endMessage_;
  bool leaving_ = false;

  net::HandshakeConfig handshakeConfig_;
  std::unique_ptr<net::HandshakeSteps> handshake_;
  std::optional<net::Agreement> agreement_;
  std::unique_ptr<net::Rollback> timeline_;
  net::LiveKeys keys_;
  net::GameHooks hooks_;
  std::unique_ptr<net::NetGameSteps> game_;
  std::optional<net::GameResult> result_;

  std::unique_ptr<net::Spectator> spectator_;
  net::WatchHooks watchHooks_;
  std::optional<net::WatchResult> watched_;

  std::optional<pc::SpeakerRenderer> speaker_;
  std::vector<pc::SpeakerEvent> events_;
  std::vector<int16_t> sound_;
};

}  // namespace nd::web
