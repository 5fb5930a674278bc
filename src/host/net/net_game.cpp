#include "host/net/net_game.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "host/common/virtual_clock.hpp"
#include "host/net/desync_fields.hpp"
#include "host/net/net_game_report.hpp"
#include "host/net/packet_codec.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/costs.hpp"

namespace nd::net {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint64_t kTick = machine::kGameTimerDivisor;
constexpr auto kSendEvery = std::chrono::microseconds(13'700);  // once a tick
// Each goodbye also goes out this many times unreliably, a few milliseconds apart: a reliable
// message lost a few times waits seconds for its next try, and the other side should not.
constexpr int kGoodbyeCopies = 3;
constexpr auto kFarewellWait = std::chrono::seconds(5);
constexpr auto kClockLook = milliseconds(500);
constexpr uint64_t kCyclesPerMs = pc::kPitHz / 1000;
// Held back this far behind real time by missing keys, the connection counts as poor.
constexpr uint64_t kBehindLimit = 12 * kTick;
constexpr uint64_t kMaxClockLead = 60 * pc::kPitHz;
constexpr const char* kPeerLeft = "the other player left: the networked game ends";

uint32_t MsClock() {
  static const Steady::time_point epoch = Steady::now();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<milliseconds>(Steady::now() - epoch).count() + 1);
}

std::string Seconds(Steady::duration d) {
  const auto ms = std::chrono::duration_cast<milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Follows the peer's clock: the peer that runs ahead of the other slows down, so that neither
// predicts further than it must.
class ClockFollower {
 public:
  void Sample(uint64_t myTime, uint64_t peerSentAt, uint32_t roundTripMs) {
    uint64_t peerNow = peerSentAt + uint64_t{roundTripMs} / 2 * kCyclesPerMs;
    int64_t lead = static_cast<int64_t>(myTime) - static_cast<int64_t>(peerNow);
    minLead_ = std::min(minLead_, lead);  // the packet that came fastest tells best
  }
  // How far to hold this side's clock back now, in PIT cycles.
  uint64_t HoldBack(Steady::time_point now) {
    if (now - lastLook_ < kClockLook) return 0;
    lastLook_ = now;
    int64_t lead = minLead_;
    minLead_ = INT64_MAX;
    if (lead == INT64_MAX || lead <= static_cast<int64_t>(kTick)) return 0;
    return static_cast<uint64_t>(lead / 2);
  }

 private:
  int64_t minLead_ = INT64_MAX;
  Steady::time_point lastLook_ = Steady::now();
};

}  // namespace

class NetGame {
 public:
  NetGame(Datagram& link, const Agreement& a, KeySource& keys, Rollback& tl, const GameHooks& h)
      : link_(link),
        a_(a),
        keys_(keys),
        tl_(tl),
        hooks_(h),
        own_(a.mySide),
        peer_(Other(a.mySide)) {
    clock_.Anchor(a.start, 0);
    stopTime_ = a.stopTick ? host::TickTime(a.stopTick) : kMaxTime;
  }

  // One look at the network, waiting up to `waitMs` for it, and time run on; false once the
  // game has ended (after a desync, once the reports were exchanged) and Result() says how.
  bool Step(int waitMs) {
    if (finished_) return false;
    if (!began_) Begin();
    if (!result_) {
      PlayStep(waitMs);
      if (!result_) return true;
      if (result_->end == GameEnd::Desync) BeginReports(result_->desyncTick);
    }
    if (reporting_ && ReportStep(waitMs)) return true;
    if (reporting_) link_.Close(500);
    Finish();
    return false;
  }
  const GameResult& Result() const { return *result_; }
  // The figures so far, as the end gives them.
  NetFigures Figures() const {
    NetFigures f = figures_;
    if (began_) f.seconds = std::chrono::duration<double>(Steady::now() - *began_).count();
    f.traffic = link_.Counted();
    f.path = link_.Paths();
    f.rollback = tl_.Stats();
    return f;
  }

 private:
  void Begin() {
    began_ = Steady::now();
    lastHeard_ = *began_;
    silenceLimit_ = hooks_.silenceLimit;
    Status(Connected());
  }

  void Finish() {
    finished_ = true;
    result_->finalTick = tl_.NewestConfirmedTick();
    result_->figures.seconds = std::chrono::duration<double>(Steady::now() - *began_).count();
    result_->figures.traffic = link_.Counted();
    result_->figures.path = link_.Paths();
    result_->figures.rollback = tl_.Stats();
  }

  void End(GameEnd end, std::string message) {
    if (!result_) {
      result_ = GameResult{};
      result_->end = end;
      result_->message = std::move(message);
      result_->figures = figures_;
    }
  }

  // Through a room it also says which way the packets go, so the line changes with the path.
  std::string Connected() const {
    const std::string path = link_.Paths().inUse;
    return "connected; flying the " + std::string(SideName(a_.mySide)) + " ship, input delay " +
           std::to_string(a_.inputDelay) + " ticks" +
           (path.empty()       ? ""
            : path == "direct" ? "; direct to the other player"
                               : "; through the server's relay");
  }
  void Status(const std::string& s) {
    if (hooks_.status && s != lastStatus_) hooks_.status(s);
    lastStatus_ = s;
  }

  void PlayStep(int waitMs) {
    NotePause();
    DatagramEvent e = link_.Poll(waitMs);
    for (; e.type != DatagramEvent::Type::None && !result_; e = link_.Poll(0)) Handle(e);
    if (result_) return;
    const Steady::time_point now = Steady::now();
    if (hooks_.quit && hooks_.quit()) {
      Leave(true);
      End(GameEnd::Quit, "you left the networked game");
      return;
    }
    if (uint64_t back = follower_.HoldBack(now)) {
      clock_.Anchor(now, clock_.VirtualAt(now) - std::min(back, clock_.VirtualAt(now)));
    }
    const uint64_t target = clock_.VirtualAt(now);
    TakeOwnKeys(target + static_cast<uint64_t>(a_.inputDelay) * kTick + 1);
    tl_.AdvanceTo(std::min(target, stopTime_));
    if (hooks_.frame) hooks_.frame(tl_);
    CheckHash();
    if (result_) return;
    if (now - lastSent_ >= kSendEvery || own_.Keys().size() > sentKeys_) Send(now);
    const std::string silence = Seconds(silenceLimit_);
    if (now - lastHeard_ > silenceLimit_ && refusedSince_) {
      End(GameEnd::PeerSilent, "every packet from the peer for " + silence + " was refused (" +
                                   std::to_string(refusedSince_) +
                                   " of them): the networked game ends");
      return;
    }
    if (now - lastHeard_ > silenceLimit_) {
      End(GameEnd::PeerSilent,
          "the peer has been silent for " + silence + ": the networked game ends");
      return;
    }
    // Held at the last moment a rollback could still undo: the other side's keys are older
    // than every snapshot kept, so nothing more can be run until they come.
    if (tl_.Now() >= tl_.Limit() && tl_.Limit() < std::min(target, stopTime_) &&
        !tl_.EndedForGood()) {
      Status("waiting for the other machine");
    } else if (refusedSince_ && now - lastHeard_ > std::chrono::seconds(1)) {
      Status("connection poor: " + std::to_string(refusedSince_) +
             " packets from the peer refused");
    } else if (now - lastHeard_ > std::chrono::seconds(1)) {
      Status("connection poor: nothing from the peer for " +
             std::to_string(
                 std::chrono::duration_cast<std::chrono::seconds>(now - lastHeard_).count()) +
             " s");
    } else if (tl_.Now() + kBehindLimit < std::min(target, stopTime_) && !tl_.EndedForGood()) {
      Status("connection poor: waiting for the peer's keys");
    } else {
      Status(Connected());
    }
    const bool reached =
        (tl_.Now() >= stopTime_ && tl_.Confirmed() > stopTime_) || tl_.EndedForGood();
    if (reached && !done_) {
      done_ = true;
      doneAt_ = now;
      bye_ = Encode(Bye{tl_.NewestConfirmedTick(), false});
      link_.Send(bye_, true);
      link_.Flush();
    }
    if (done_ && (peerDone_ || now - doneAt_ > kFarewellWait)) {
      link_.Close(300);
      End(GameEnd::Finished, "");
    }
  }

  // A side held up (by its machine, or a debugger) looks silent to the other; this says so.
  void NotePause() {
    const Steady::time_point now = Steady::now();
    if (lastStep_ != Steady::time_point{}) {
      const auto ms = std::chrono::duration_cast<milliseconds>(now - lastStep_).count();
      figures_.longestPauseMs = std::max(figures_.longestPauseMs, static_cast<uint32_t>(ms));
    }
    lastStep_ = now;
  }

  void TakeOwnKeys(uint64_t limit) {
    size_t before = own_.Keys().size();
    keys_.Pull(limit, own_);
    own_.PromiseUntil(limit);
    for (size_t i = before; i < own_.Keys().size(); ++i) tl_.Add(a_.mySide, own_.Keys()[i]);
    tl_.Promise(a_.mySide, own_.Horizon());
  }

  void Send(Steady::time_point now) {
    Input p;
    own_.Fill(p);
    p.ack = peer_.AckFor();
    // The clock may have been held back; what is sent never moves back.
    sentAt_ = std::max(sentAt_, clock_.VirtualAt(now));
    p.sentAt = sentAt_;
    p.clockMs = MsClock();
    if (peerClockMs_) {
      p.echoMs = peerClockMs_;
      p.heldMs = MsClock() - peerClockAt_;
    }
    p.hashTick = tl_.NewestConfirmedTick();
    p.hash = tl_.HashAt(p.hashTick).value_or(0);
    link_.Send(Encode(p), false);
    // Until the joiner is heard from, its welcome may still be on the way: it goes along.
    if (!heardInput_ && !a_.welcome.empty()) link_.Send(a_.welcome, false);
    if (!bye_.empty()) link_.Send(bye_, false);
    link_.Flush();
    lastSent_ = now;
    sentKeys_ = own_.Keys().size();
  }

  void Handle(const DatagramEvent& e) {
    if (e.type == DatagramEvent::Type::Disconnected) {
      if (done_) {  // everything up to the end is known here: nothing is missing
        End(GameEnd::Finished, "");
      } else if (e.why.empty()) {
        End(GameEnd::PeerLeft, kPeerLeft);
      } else {
        End(GameEnd::PeerLeft, "the connection was lost: " + e.why + ": the networked game ends");
      }
      return;
    }
    if (e.type != DatagramEvent::Type::Received) return;
    Decoded d = Decode(e.data.data(), e.data.size());
    // Only what is accepted counts as hearing from the peer: a peer that keeps sending lies is
    // no better than a silent one, and is told apart in the end.
    if (d.ok && std::visit([this](const auto& m) { return On(m); }, d.message)) {
      lastHeard_ = Steady::now();
      refusedSince_ = 0;
    } else {
      ++figures_.malformed;
      ++refusedSince_;
    }
  }

  bool On(const Input& m) {
    // A clock far ahead of ours is a lie: with it, keys could be queued without end.
    if (m.sentAt > clock_.VirtualAt(Steady::now()) + kMaxClockLead) return false;
    PeerKeys::Accepted got = peer_.Take(m, static_cast<uint32_t>(own_.Keys().size()));
    if (!got.ok || !own_.Acknowledged(m.ack)) return false;
    heardInput_ = true;
    for (size_t i = got.firstNew; i < peer_.Keys().size(); ++i)
      tl_.Add(peer_.side(), peer_.Keys()[i]);
    tl_.Promise(peer_.side(), peer_.Horizon());
    peerClockMs_ = m.clockMs;
    peerClockAt_ = MsClock();
    if (m.echoMs && m.echoMs <= peerClockAt_) {
      uint32_t rtt = peerClockAt_ - m.echoMs;
      rtt = rtt > m.heldMs ? rtt - m.heldMs : 0;
      figures_.roundTripsMs.push_back(rtt);
      follower_.Sample(clock_.VirtualAt(Steady::now()), m.sentAt, rtt);
    }
    // Tick 0 with hash 0 says the peer has none yet: not a claim to compare.
    if (m.hashTick || m.hash) peerHash_ = std::pair{m.hashTick, m.hash};
    return true;
  }
  bool On(const Bye& m) {
    if (m.leaving) {
      End(GameEnd::PeerLeft, kPeerLeft);
    } else {
      peerDone_ = true;
    }
    return true;
  }
  bool On(const Desync& m) {
    End(GameEnd::Desync, "the two machines disagree at tick " + std::to_string(m.tick) +
                             " (the peer's hash " + Hex(m.hash) + "): the networked game stops");
    result_->desyncTick = m.tick;
    return true;
  }
  // The peer's report after a desync it found, overtaking the word of it: the game ends anyway.
  bool On(const Report&) { return true; }
  bool On(const Reject& m) {
    End(GameEnd::Refused, m.message);
    return true;
  }
  // The joiner's hello and the host's welcome are repeated in the handshake, and copies may
  // still arrive once the game began; only the other side's kind is in place.
  bool On(const Hello&) { return !a_.welcome.empty(); }
  bool On(const Welcome&) { return a_.welcome.empty(); }

  void CheckHash() {
    if (!peerHash_ || peerHash_->first > tl_.NewestConfirmedTick()) return;
    auto [tick, theirs] = *peerHash_;
    peerHash_.reset();
    std::optional<uint64_t> mine = tl_.HashAt(tick);
    if (!mine) return;
    ++figures_.hashChecks;
    if (*mine == theirs) return;
    SendRepeated(Encode(Desync{tick, *mine}));
    End(GameEnd::Desync, "the two machines disagree at tick " + std::to_string(tick) +
                             " (hash here " + Hex(*mine) + ", there " + Hex(theirs) +
                             "): the networked game stops");
    result_->desyncTick = tick;
  }

  void Leave(bool leaving) {
    SendRepeated(Encode(Bye{tl_.NewestConfirmedTick(), leaving}));
    link_.Close(500);
  }

  // A last word: reliably, and a few times unreliably, a few milliseconds apart. Nothing is
  // taken from the link meanwhile: after a desync the peer's report may already be coming.
  void SendRepeated(const std::vector<uint8_t>& message) {
    link_.Send(message, true);
    for (int i = 0; i < kGoodbyeCopies; ++i) {
      if (i) std::this_thread::sleep_for(milliseconds(15));
      link_.Send(message, false);
      link_.Flush();
    }
  }

  // After a desync at `tick`: both sides send their hashes of the ticks they still hold, work
  // out the first tick they disagree at, send their state there and name the fields that
  // differ. The peer has as long to answer as it has in the game.
  void BeginReports(uint64_t tick) {
    reporting_ = true;
    hashes_ = HeldHashes(tl_, tick, first_);
    for (const Report& r : Pieces(ReportPart::Hashes, first_, hashes_)) link_.Send(Encode(r), true);
    link_.Flush();
    reportUntil_ = Steady::now() + silenceLimit_;
  }

  // True while the exchange goes on; once it is over, the report is in the result.
  bool ReportStep(int waitMs) {
    for (DatagramEvent e = link_.Poll(waitMs); e.type != DatagramEvent::Type::None;
         e = link_.Poll(0)) {
      if (e.type == DatagramEvent::Type::Disconnected) return EndReports();
      if (e.type == DatagramEvent::Type::Received) TakeReport(e.data);
      if (firstBad_ && theirState_.Complete()) return EndReports();
    }
    return Steady::now() < reportUntil_ || EndReports();
  }

  void TakeReport(const std::vector<uint8_t>& data) {
    Decoded d = Decode(data.data(), data.size());
    if (d.ok && std::holds_alternative<Report>(d.message)) {
      const Report& r = std::get<Report>(d.message);
      (r.part == ReportPart::Hashes ? theirHashes_ : theirState_).Take(r);
    }
    if (firstBad_ || !theirHashes_.Complete()) return;
    const uint64_t tick = result_->desyncTick;
    firstBad_ = FirstDisagreement(first_, hashes_, theirHashes_.Tick(), theirHashes_.Bytes(), tick);
    tl_.Show(*firstBad_);  // a tick of this side's own list: still held
    mine_ = StateForReport();
    if (mine_.empty()) return;
    for (const Report& r :
         Pieces(ReportPart::State, *firstBad_, std::vector<uint8_t>(mine_.begin(), mine_.end()))) {
      link_.Send(Encode(r), true);
    }
    link_.Flush();
  }

  bool EndReports() {
    result_->desyncReport = DescribeDesync(result_->desyncTick, firstBad_, mine_, theirState_);
    return false;
  }

  Datagram& link_;
  const Agreement& a_;
  KeySource& keys_;
  Rollback& tl_;
  const GameHooks& hooks_;
  OwnKeys own_;
  PeerKeys peer_;
  host::VirtualClock clock_;
  ClockFollower follower_;
  uint64_t stopTime_;
  size_t sentKeys_ = 0;
  uint64_t sentAt_ = 0;
  Steady::time_point lastSent_{};
  Steady::time_point lastHeard_{};
  Steady::time_point doneAt_{};
  Steady::time_point lastStep_{};
  bool done_ = false;
  bool peerDone_ = false;
  bool heardInput_ = false;
  std::vector<uint8_t> bye_;   // this side's end of the game, once reached
  uint64_t refusedSince_ = 0;  // packets refused since the last one accepted
  Steady::duration silenceLimit_{};
  uint32_t peerClockMs_ = 0;
  uint32_t peerClockAt_ = 0;
  std::optional<std::pair<uint64_t, uint64_t>> peerHash_;
  NetFigures figures_;
  std::string lastStatus_;
  std::optional<GameResult> result_;
  std::optional<Steady::time_point> began_;
  bool finished_ = false;
  // The exchange of reports after a desync.
  bool reporting_ = false;
  uint64_t first_ = 0;
  std::vector<uint8_t> hashes_;
  ReportWhole theirHashes_, theirState_;
  std::optional<uint64_t> firstBad_;
  std::string mine_;  // this side's state at the first disagreeing tick, as sent
  Steady::time_point reportUntil_{};
};

namespace {

double Median(std::vector<uint32_t> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

GameResult PlayNetGame(Datagram& link, const Agreement& agreement, KeySource& keys,
                       Rollback& timeline, const GameHooks& hooks) {
  NetGame game(link, agreement, keys, timeline, hooks);
  while (game.Step(2)) {
  }
  return game.Result();
}

NetGameSteps::NetGameSteps(Datagram& link, const Agreement& agreement, KeySource& keys,
                           Rollback& timeline, const GameHooks& hooks)
    : game_(std::make_unique<NetGame>(link, agreement, keys, timeline, hooks)) {}

NetGameSteps::~NetGameSteps() = default;

bool NetGameSteps::Step() {
  return game_->Step(0);
}

const GameResult& NetGameSteps::Result() const {
  return game_->Result();
}

NetFigures NetGameSteps::Figures() const {
  return game_->Figures();
}

std::string FormatFigures(const NetFigures& f) {
  const double s = std::max(f.seconds, 1e-3);
  const RollbackStats& r = f.rollback;
  char line[512];
  std::snprintf(line, sizeof line,
                "network: round trip median %.0f ms; %llu rollbacks (%.1f/s), mean depth %.1f "
                "ticks, deepest %llu; sent %.0f B/s, received %.0f B/s; %llu hash checks; %llu "
                "malformed packets dropped; longest pause %u ms",
                Median(f.roundTripsMs), static_cast<unsigned long long>(r.rollbacks),
                double(r.rollbacks) / s,
                r.rollbacks ? double(r.ticksResimulated) / double(r.rollbacks) : 0.0,
                static_cast<unsigned long long>(r.deepest), double(f.traffic.sentBytes) / s,
                double(f.traffic.receivedBytes) / s, static_cast<unsigned long long>(f.hashChecks),
                static_cast<unsigned long long>(f.malformed), f.longestPauseMs);
  std::string out = line;
  const PathFigures& p = f.path;
  if (!p.inUse.empty()) {
    out += "; path " + p.inUse + " at the end (switches: " + std::to_string(p.toDirect) +
           " to direct, " + std::to_string(p.toRelay) + " back to the relay; " +
           std::to_string(p.refused) + " direct datagrams refused, " + std::to_string(p.late) +
           " late copies dropped)";
  }
  return out;
}

}  // namespace nd::net
