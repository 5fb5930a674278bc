/*
 * Runs one online game as a state machine that the page steps and that never waits for an answer.
 * Each Step gives a single turn to the object of the current phase, and that object's result
 * decides the next phase. Entering leads to Watching for a spectator, otherwise to Waiting and
 * then Playing; Ended is final. Leaving only sets a flag, which the running phase sees at its next
 * step. The game itself lives in the global machine pc::PC, whose time gives the ticks, while
 * Frame turns its speaker events into samples.
 */
#include "host/web/web_online.hpp"

#include "host/net/room_code.hpp"
#include "machine/costs.hpp"
#include "pc/pc.hpp"

namespace nd::web {

namespace {

using What = net::RoomRequest::What;

// Also how long a joining side waits in the handshake.
constexpr int kServerAnswerMs = 10'000;
// 86,400,000 ms, which still fits a 32-bit int.
constexpr int kHostWaitMs = 24 * 3600 * 1000;  // the room's creator waits until the page closes

}  // namespace

WebOnline::WebOnline(std::unique_ptr<net::Datagram> server, const OnlineConfig& config)
    : config_(config) {
  auto room = std::make_unique<net::RoomLink>(std::move(server), false,
                                              [this](const std::string& s) { Say(s); });
  // Taken before the move below, which leaves `room` empty. The pointer stays good as long as
  // link_ holds the object.
  room_ = room.get();
  link_ = std::move(room);
  room_->BeginEnter(config_.request, kServerAnswerMs);
  // Brings the status count to at least 1, so a page that starts counting from 0 is told of this
  // first state.
  Say(config_.request.what == What::Create
          ? "connecting to the match server to make a room"
          : "connecting to the match server for room " + net::ShowRoomCode(config_.request.code));
}

WebOnline::~WebOnline() {
  // Closes the connection when the object is dropped in the middle of a phase, as when the page
  // starts another game.
  if (phase_ != Phase::Ended) link_->Close(0);
}

void WebOnline::Say(const std::string& s) {
  // The same words again are no change: the count stays, and the page is not told twice.
  if (s == status_) return;
  status_ = s;
  ++statusCount_;
}

// An empty message means a game played to its end: endMessage_ stays empty, and only the status
// gets words.
void WebOnline::End(const std::string& message) {
  phase_ = Phase::Ended;
  endMessage_ = message;
  Say(message.empty() ? "the game has ended" : message);
}

void WebOnline::Step() {
  switch (phase_) {
    case Phase::Entering:
      return StepEntering();
    case Phase::Waiting:
      return StepHandshake();
    case Phase::Playing:
      return StepGame();
    case Phase::Watching:
      return StepWatching();
    case Phase::Ended:
      return;
  }
}

void WebOnline::StepEntering() {
  // Entering a room has no quit hook, so the flag is looked at here; the later phases read it
  // through their callbacks.
  if (leaving_) {
    link_->Close(0);
    return End("you left before the game began");
  }
  std::string error;
  int status = 0;
  const std::optional<bool> entered = room_->StepEnter(0, error, status);
  // No value means the server has not answered yet; false means the room was not entered, with the
  // reason in `error`.
  if (!entered) return;
  if (!*entered) {
    link_->Close(0);
    return End(error);
  }
  code_ = net::ShowRoomCode(room_->Code());
  // A spectator skips the handshake, having no seed to offer and no keys to send. Its first turn
  // comes with the next Step.
  if (config_.request.what == What::Watch) {
    spectator_ = std::make_unique<net::Spectator>(*room_);
    watchHooks_.status = [this](const std::string& s) { Say("room " + code_ + ": " + s); };
    watchHooks_.frame = [this](net::Rollback& tl) { Frame(tl); };
    watchHooks_.quit = [this] { return leaving_; };
    phase_ = Phase::Watching;
    return;
  }
  handshakeConfig_.program = config_.program;
  handshakeConfig_.seed = config_.seed;
  handshakeConfig_.stopTick = config_.stopTick;
  // The maker waits for a person to be given the code, a joiner only for a program that should
  // already be there.
  handshakeConfig_.waitMs = Host() ? kHostWaitMs : kServerAnswerMs;
  handshakeConfig_.cancelled = [this] { return leaving_; };
  handshakeConfig_.status = [this](const std::string& s) { Say("room " + code_ + ": " + s); };
  handshake_ = std::make_unique<net::HandshakeSteps>(*link_, handshakeConfig_, Host());
  phase_ = Phase::Waiting;
  Say(Host() ? "room " + code_ + ": waiting for the other player (give them the code or the link)"
             : "room " + code_ + ": joined, saying hello");
}

void WebOnline::StepHandshake() {
  std::optional<net::HandshakeResult> r = handshake_->Step(0);
  if (!r) return;
  // The handshake also ends without an agreement when it was cancelled, so leaving_ picks the
  // message.
  if (!r->agreement) {
    link_->Close(0);
    return End(leaving_ ? "you left before the game began" : r->error);
  }
  agreement_ = r->agreement;
  // Built from the agreed seed, not config_.seed, which counts only on the maker's side. From here
  // on HasGame() is true.
  timeline_ = std::make_unique<net::Rollback>(agreement_->seed);
  hooks_.status = [this](const std::string& s) { Say("room " + code_ + ": " + s); };
  hooks_.quit = [this] { return leaving_; };
  hooks_.frame = [this](net::Rollback& tl) { Frame(tl); };
  game_ = std::make_unique<net::NetGameSteps>(*link_, *agreement_, keys_, *timeline_, hooks_);
  phase_ = Phase::Playing;
}

void WebOnline::StepGame() {
  if (game_->Step()) return;
  result_ = game_->Result();
  switch (result_->end) {
    case net::GameEnd::Finished:
      return End("");
    case net::GameEnd::Quit:
      return End("you left the networked game");
    default:
      return End(result_->message);
  }
}

void WebOnline::StepWatching() {
  watched_ = spectator_->StepRun(watchHooks_, 0);
  if (!watched_) return;
  link_->Close(0);
  End(watched_->message);
}

void WebOnline::Frame(net::Rollback& tl) {
  // Emptied first so that no event is fed twice. Events are taken even without a speaker, so those
  // from before the sound started are dropped.
  events_.clear();
  tl.TakeSound(events_);
  if (!speaker_) return;
  for (const pc::SpeakerEvent& e : events_) speaker_->Feed(e);
  speaker_->RenderUntil(tl.Now(), sound_);
}

void WebOnline::StartSound(uint32_t sampleRate) {
  // A rate of 0 means no audio. The first real rate stays, as later calls change nothing.
  if (sampleRate == 0 || speaker_) return;
  speaker_.emplace(pc::SpeakerRendererConfig{sampleRate, 1.0f});
  // Sound starts now: what the game played before is not made up for.
  std::vector<int16_t> past;
  speaker_->RenderUntil(pc::PC.Now(), past);
}

std::string WebOnline::Figures() const {
  if (result_) return net::FormatFigures(result_->figures);
  if (game_) return net::FormatFigures(game_->Figures());
  return "";
}

// The machine is shared with the offline game, so before this game begins its time would be that
// of another one.
uint64_t WebOnline::Ticks() const {
  return HasGame() ? pc::PC.Now() / machine::kGameTimerDivisor : 0;
}

std::optional<host::Replay> WebOnline::Recording() const {
  if (timeline_) {
    // Up to the newest confirmed tick both sides' keys are known; a finished game has its own
    // final tick instead.
    const uint64_t tick = result_ ? result_->finalTick : timeline_->NewestConfirmedTick();
    return host::Replay{agreement_->seed, timeline_->MergedUntil(host::TickTime(tick)), tick, {}};
  }
  if (spectator_ && spectator_->Timeline()) {
    const uint64_t tick = Ticks();
    return host::Replay{watched_ ? watched_->seed : spectator_->Seed(),
                        spectator_->Timeline()->MergedUntil(host::TickTime(tick)),
                        tick,
                        {}};
  }
  return std::nullopt;
}

}  // namespace nd::web
