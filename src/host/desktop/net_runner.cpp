// The game thread of a networked game: the same window, keyboard and sound as a game at one
// keyboard, with the shared timeline of the network between them.
#include <chrono>
#include <cstdio>

#include "host/desktop/game_runner.hpp"
#include "host/desktop/options.hpp"
#include "host/desktop/steady_ns.hpp"
#include "host/net/game_link.hpp"
#include "host/net/handshake.hpp"
#include "host/net/live_keys.hpp"
#include "host/net/net_game.hpp"
#include "host/net/net_logs.hpp"
#include "host/net/room_code.hpp"
#include "host/net/spectator.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/costs.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::desktop {

using pc::PC;
using Steady = std::chrono::steady_clock;

// Makes the frame hook that a player's run and a spectator's run both use. The hook keeps `this`
// and a reference to `shown`, so both must outlive it. The speaker and its buffers sit behind a
// shared_ptr: copies of the std::function then carry on with one speaker state instead of starting
// their own.
std::function<void(net::Rollback&)> GameRunner::TimelineOutput(Shown& shown) {
  struct Sound {
    pc::SpeakerRenderer speaker;
    std::vector<pc::SpeakerEvent> events;
    std::vector<int16_t> pcm;
  };
  auto sound = std::make_shared<Sound>(
      Sound{pc::SpeakerRenderer({static_cast<uint32_t>(kSampleRate), config_.volume}), {}, {}});
  // Settled once, when the hook is made; the hook does not look again for a device opened later.
  const bool playing = audio_ && audio_->IsOpen();
  if (playing) audio_->Resume();
  return [this, sound, playing, &shown](net::Rollback& tl) {
    // The events are taken from the timeline even when nothing plays; only feeding and rendering
    // are left out. Clearing the vectors keeps their memory for the next frame.
    sound->events.clear();
    tl.TakeSound(sound->events);
    if (playing) {
      for (const pc::SpeakerEvent& e : sound->events) sound->speaker.Feed(e);
      sound->pcm.clear();
      sound->speaker.RenderUntil(tl.Now(), sound->pcm);
      audio_->Push(sound->pcm.data(), sound->pcm.size(), SteadyNs());
    }
    PassPicture(shown, {}, Steady::now());
  };
}

// A spectator: the room's game from the server, never a key of ours in it.
void GameRunner::RunWatching() {
  const net::NetOptions& o = *config_.net;
  auto status = [this](const std::string& s) {
    std::fprintf(stderr, "novaduel: %s\n", s.c_str());
    if (config_.onNetStatus) config_.onNetStatus(s);
  };
  bool quit = false;
  // Empties the inbox under its lock and keeps nothing but the wish to quit. `quit` latches: the
  // Quit event is gone after clear(), yet later calls must still answer true, both while the link
  // opens and while the game runs.
  auto takeEvents = [&] {
    std::lock_guard lock(inboxMutex_);
    for (const Event& e : inbox_) quit = quit || e.kind == Kind::Quit;
    inbox_.clear();
    return quit;
  };
  // Set before the first early return, so a run that gets no link still ends as Exited.
  result_.state = pc::RunState::Exited;
  net::LinkCalls calls;
  calls.say = status;
  calls.cancelled = takeEvents;
  calls.settingsPath = o.settingsPath;
  net::OpenedLink opened = net::OpenGameLink(o, calls);
  if (!opened.link) {
    status(opened.error);
    result_.exitStatus = quit ? 0 : opened.status;
    return;
  }
  net::Spectator spectator(*opened.room);
  Shown shown(config_.framePeriodNs);
  net::WatchHooks hooks;
  // Puts the room into each message: "connected" becomes "connected (room K7QM-4XPZ)", and other
  // text becomes "room K7QM-4XPZ: text".
  hooks.status = [&status, &o](const std::string& s) {
    const std::string room = "room " + net::ShowRoomCode(o.watch);
    status(s.rfind("connected", 0) == 0 ? s + " (" + room + ")" : room + ": " + s);
  };
  hooks.quit = takeEvents;
  hooks.frame = TimelineOutput(shown);
  net::WatchResult r = spectator.Run(hooks);
  opened.link->Close(300);
  if (r.end != net::WatchEnd::Finished) status(r.message);
  // Nothing was shown, so there is no final tick to report; returning here also keeps Timeline()
  // from being dereferenced below.
  if (!r.started) {
    result_.exitStatus = quit ? 0 : 1;
    return;
  }
  result_.agreedSeed = r.seed;
  result_.ticks = r.finalTick;
  result_.delivered = spectator.Timeline()->MergedUntil(host::TickTime(r.finalTick));
  result_.state = PC.State();
  // The machine's own exit status and output count only for a game watched to its end; a spectator
  // who leaves earlier gets 0 and the farewell.
  result_.exitStatus = r.end == net::WatchEnd::Finished ? PC.ExitStatus() : 0;
  result_.dosOutput = r.end == net::WatchEnd::Finished ? PC.DosOutput() : net::kFarewell;
}

// Runs in a fixed order: open the link, shake hands, build the timeline from the agreed seed,
// play, then fill result_. A failure in the first two steps goes through `fail` and returns before
// a timeline exists.
void GameRunner::RunNetworked() {
  const net::NetOptions& o = *config_.net;
  if (!o.watch.empty()) return RunWatching();
  auto status = [this](const std::string& s) {
    std::fprintf(stderr, "novaduel: %s\n", s.c_str());
    if (config_.onNetStatus) config_.onNetStatus(s);
  };
  // One takeEvents serves the opening, the handshake and the game, so `keys` also follows presses
  // and releases made while waiting, and a quit asked for at any of these stages is remembered.
  bool quit = false;
  net::LiveKeys keys;
  // Takes the window's events; true once the player has asked to leave.
  auto takeEvents = [&] {
    std::lock_guard lock(inboxMutex_);
    for (const Event& e : inbox_) {
      if (e.kind == Kind::Press) keys.Press(e.key);
      if (e.kind == Kind::Release) keys.Release(e.key);
      if (e.kind == Kind::ReleaseAll) keys.ReleaseAll();
      if (e.kind == Kind::Quit) quit = true;
    }
    inbox_.clear();
    return quit;
  };
  auto fail = [this, &status](const std::string& message, int exitStatus) {
    status(message);
    result_.state = pc::RunState::Exited;
    result_.exitStatus = exitStatus;
  };

  net::LinkCalls calls;
  calls.say = status;
  calls.log = [](const std::string& s) { std::fprintf(stderr, "novaduel: %s\n", s.c_str()); };
  calls.cancelled = takeEvents;
  calls.settingsPath = o.settingsPath;
  std::string code;
  // The code is kept here as well as passed on, because the waiting message below needs it.
  calls.roomCode = [this, &code](const std::string& c) {
    code = c;
    if (config_.onRoomCode) config_.onRoomCode(c);
  };
  net::OpenedLink opened = net::OpenGameLink(o, calls);
  // A player who closed the window while waiting has not met an error, so the exit status is then
  // 0.
  if (!opened.link) return fail(opened.error, quit ? 0 : opened.status);
  std::unique_ptr<net::Datagram> link = std::move(opened.link);
  net::HandshakeConfig hc;
  hc.program = net::ProgramVersion();
  hc.seed = config_.timeOfDay;
  hc.side = o.side;
  hc.inputDelay = o.inputDelay;
  // 24 * 3600 * 1000 is 86,400,000 ms, one day, which still fits a 32-bit int; a joiner is given
  // 10 s.
  hc.waitMs = o.host ? 24 * 3600 * 1000 : 10'000;  // the host waits until the window closes
  hc.cancelled = takeEvents;
  hc.status = status;
  status(o.host              ? net::WaitingMessage(o, code)
         : o.ThroughServer() ? "room " + net::ShowRoomCode(o.room) + ": joined, saying hello"
                             : "joining " + o.address + ":" + std::to_string(o.port));
  net::HandshakeResult hr = o.host ? net::HostHandshake(*link, hc) : net::JoinHandshake(*link, hc);
  if (!hr.agreement) return fail(hr.error, quit ? 0 : hr.status);
  const net::Agreement& a = *hr.agreement;
  result_.agreedSeed = a.seed;

  // Seeded with what the handshake agreed, not with config_.timeOfDay, which is only this side's
  // proposal; two different seeds would give two different games.
  net::Rollback timeline(a.seed);
  Shown shown(config_.framePeriodNs);

  net::GameHooks hooks;
  hooks.status = status;
  hooks.quit = takeEvents;
  hooks.frame = TimelineOutput(shown);
  net::GameResult r = net::PlayNetGame(*link, a, keys, timeline, hooks);
  if (o.stats) status(net::FormatFigures(r.figures));

  result_.ticks = r.finalTick;
  result_.delivered = timeline.MergedUntil(host::TickTime(r.finalTick));
  switch (r.end) {
    case net::GameEnd::Finished:
      result_.state = PC.State();
      result_.exitStatus = PC.ExitStatus();
      result_.dosOutput = PC.DosOutput();
      break;
    case net::GameEnd::Refused:
      fail(r.message, 2);
      break;
    // The logs are written from the timeline before `fail` reports the message and sets status 1.
    case net::GameEnd::Desync:
      net::WriteFaultLogs("desync", a, timeline, r.desyncTick, r.desyncReport);
      fail(r.message, 1);
      break;
    case net::GameEnd::PeerLeft:
    case net::GameEnd::PeerSilent:
    case net::GameEnd::Quit:
      // Losing the other player and quitting end alike, with status 0 and the farewell; only the
      // loss is announced and logged.
      if (r.end != net::GameEnd::Quit) {
        status(r.message);
        net::WriteFaultLogs("ended", a, timeline, r.finalTick);
      }
      result_.state = pc::RunState::Exited;
      result_.exitStatus = 0;
      result_.dosOutput = net::kFarewell;
      break;
  }
}

}  // namespace nd::desktop
