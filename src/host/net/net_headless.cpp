/*
 * Runs one networked game from opening the link to the exit status, with a replay's keys in place
 * of a keyboard. The order is fixed: link, handshake, then a timeline built from the agreed seed,
 * then the game. How the game ended decides what is written and which status is returned. Stop
 * signals are polled through Stopping, in the handshake as well as in the game.
 */
#include "host/net/net_headless.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/common/stop_signals.hpp"
#include "host/net/game_link.hpp"
#include "host/net/handshake.hpp"
#include "host/net/key_sides.hpp"
#include "host/net/net_game.hpp"
#include "host/net/net_logs.hpp"
#include "host/net/packet_codec.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::net {

namespace {

// The keys of a replay, handed over as real time reaches them.
class ReplayKeys : public KeySource {
 public:
  // Keeps a reference, so the key list must outlive this object.
  explicit ReplayKeys(const std::vector<pc::KeyByte>& keys) : keys_(keys) {}
  void Pull(uint64_t limit, OwnKeys& own) override {
    // next_ moves only forward, so the keys must be in time order. A key at exactly `limit` waits
    // for the next call, and keys of the other side are passed over for good.
    for (; next_ < keys_.size() && keys_[next_].time < limit; ++next_) {
      if (KeyAllowed(own.side(), keys_[next_].byte)) own.Add(keys_[next_]);
    }
  }

 private:
  const std::vector<pc::KeyByte>& keys_;
  size_t next_ = 0;
};

void Say(const std::string& s) {
  std::fprintf(stderr, "novaduel: %s\n", s.c_str());
}

bool Stopping() {
  return host::StopSignal() != 0;
}

}  // namespace

int WriteOutputs(const HeadlessPeerJob& job, Rollback& tl, uint32_t seed, uint64_t tick,
                 int status) {
  // The key log ends where tick `tick` begins, and it is handed over only when a recording was
  // asked for.
  const host::Replay log{seed, tl.MergedUntil(host::TickTime(tick)), tick, {}};
  switch (job.outputs->Write(job.record ? &log : nullptr)) {
    case host::CommitEnd::Done:
      return status;
    case host::CommitEnd::Stopped:
      Say("interrupted; nothing written");
      // The shell's convention for a signal: SIGINT, number 2, gives 130.
      return 128 + host::StopSignal();
    case host::CommitEnd::Failed:
      job.outputs->SayFailures();
      return 1;
  }
  return 1;
}

int RunHeadlessPeer(const NetOptions& options, const HeadlessPeerJob& job) {
  // A joiner may go without, since its stop tick comes from the host with the agreement.
  if (options.host && !job.ticks) {
    Say("a headless host needs --ticks N (or a replay with 'end'): where both stop");
    return 2;
  }
  LinkCalls calls;
  calls.say = Say;
  calls.log = Say;
  std::string code;
  calls.roomCode = [&code](const std::string& c) {
    code = c;
    std::printf("room %s\n", c.c_str());  // on standard output, for whoever passes it on
    std::fflush(stdout);
  };
  OpenedLink opened = OpenGameLink(options, calls);
  if (!opened.link) {
    Say(opened.error);
    return opened.status;
  }
  std::unique_ptr<Datagram> link = std::move(opened.link);
  HandshakeConfig hc;
  hc.program = ProgramVersion();
  // The remainder keeps the seed within 0 to 1'573'039, the range the decoder accepts in a
  // Welcome.
  hc.seed = job.seed.value_or(static_cast<uint32_t>(std::time(nullptr) % 1'573'040));
  hc.stopTick = job.ticks;
  hc.side = options.side;
  hc.inputDelay = options.inputDelay;
  hc.status = Say;
  hc.cancelled = Stopping;
  if (options.host) Say(WaitingMessage(options, code));
  HandshakeResult hr = options.host ? HostHandshake(*link, hc) : JoinHandshake(*link, hc);
  if (!hr.agreement) {
    // A stop signal also ends the handshake without an agreement, so it is told apart here from a
    // real failure.
    Say(Stopping() ? "interrupted while connecting; nothing written" : hr.error);
    return hr.status;
  }
  const Agreement& a = *hr.agreement;
  if (a.stopTick == 0) {  // a host in a window plays on; a headless peer cannot follow it
    const std::string why = "a headless peer needs a host that stops at a tick (--ticks N)";
    // Sent before the link is closed, so that the peer can learn the reason.
    link->Send(Encode(Reject{why}), true);
    link->Close(1'000);
    Say(why);
    return 2;
  }

  Rollback tl(a.seed);
  ReplayKeys keys(job.keys);
  GameHooks hooks;
  hooks.status = Say;
  hooks.quit = Stopping;
  GameResult r = PlayNetGame(*link, a, keys, tl, hooks);
  if (options.stats) Say(FormatFigures(r.figures));
  switch (r.end) {
    case GameEnd::Finished: {
      if (!pc::PC.DosOutput().empty()) std::printf("%s\n", pc::PC.DosOutput().c_str());
      std::fflush(stdout);
      // The status is 0 unless writing fails or a signal arrives, when WriteOutputs puts its own
      // in place.
      return WriteOutputs(job, tl, a.seed, a.stopTick, 0);
    }
    case GameEnd::Refused:
      Say(r.message);
      return 2;
    case GameEnd::Desync:
      Say(r.message);
      WriteFaultLogs("desync", a, tl, r.desyncTick, r.desyncReport);
      return 1;
    case GameEnd::Quit:  // a stop signal
      Say("interrupted at tick " + std::to_string(r.finalTick) + "; nothing written");
      return 128 + host::StopSignal();
    case GameEnd::PeerLeft:
    case GameEnd::PeerSilent: {
      Say(r.message);
      std::printf("%s\n", kFarewell);
      std::fflush(stdout);
      // The game may have run past the last tick both sides had, so the machine is taken back
      // there before the outputs are written. If the timeline no longer holds that tick, nothing
      // is written.
      if (!tl.Show(r.finalTick)) {
        Say("the state at tick " + std::to_string(r.finalTick) + " is gone; nothing written");
        return 1;
      }
      if (job.outputs->Any()) {
        Say("the outputs show tick " + std::to_string(r.finalTick) + ", the last both sides had");
      }
      return WriteOutputs(job, tl, a.seed, r.finalTick, kPeerGoneStatus);
    }
  }
  return 1;
}

}  // namespace nd::net
