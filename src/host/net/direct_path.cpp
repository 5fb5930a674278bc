#include "host/net/direct_path.hpp"

#include <algorithm>
#include <chrono>

#include "host/net/packet_codec.hpp"

namespace nd::net {

namespace {

// What arrives the direct way and waits for the game: a second of packets, far more than the
// game leaves waiting between two looks.
constexpr size_t kMaxArrived = 128;

}  // namespace

int64_t DirectPath::SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

DirectPath::DirectPath(std::function<void(const std::string&)> log, std::function<int64_t()> clock)
    : log_(std::move(log)), clock_(std::move(clock)) {}

DirectPath::~DirectPath() {
  if (socket_) socket_->Listen({}, {});
}

void DirectPath::Start(RawDatagrams& socket, const RoomIntroduce& introduction) {
  if (socket_) return;  // the server introduces once; a second word changes nothing
  if (!introduction.peer.Unicast()) return;
  socket_ = &socket;
  peer_ = introduction.peer;
  chooser_.Introduce(introduction.token, introduction.seat);
  socket_->Listen(IsDirectFrame, [this](const PeerEndpoint& from, const uint8_t* data,
                                        size_t size) { OnDatagram(from, data, size); });
  Service(clock_());
}

void DirectPath::OnDatagram(const PeerEndpoint& from, const uint8_t* data, size_t size) {
  // A stranger who learnt the token still has to send from the other player's address.
  if (from != peer_) {
    ++strangers_;
    return;
  }
  const int64_t now = clock_();
  PathChooser::Taken t = chooser_.Take(data, size, now);
  if (!t.reply.empty()) socket_->SendTo(peer_, t.reply);
  if (!t.game.empty() && arrived_.size() < kMaxArrived) arrived_.push_back(std::move(t.game));
  TellChange(now);
}

void DirectPath::Service(int64_t nowMs) {
  if (!socket_) return;
  if (std::vector<uint8_t> probe = chooser_.ProbeDue(nowMs); !probe.empty()) {
    socket_->SendTo(peer_, probe);
  }
  TellChange(nowMs);
}

void DirectPath::TellChange(int64_t nowMs) {
  if (!chooser_.Update(nowMs) || !log_) return;
  if (chooser_.Current() == PathChooser::Path::Direct) {
    log_("the game's packets go direct to the other player at " + peer_.Text());
  } else {
    log_("the direct path has been quiet for " + std::to_string(PathChooser::kQuietMs / 1000) +
         " s: the game's packets go through the server again");
  }
}

void DirectPath::Send(const std::vector<uint8_t>& packet, int64_t nowMs) {
  if (!socket_) return;
  if (std::vector<uint8_t> frame = chooser_.Wrap(packet, nowMs); !frame.empty()) {
    socket_->SendTo(peer_, frame);
  }
}

std::optional<std::vector<uint8_t>> DirectPath::Next() {
  if (arrived_.empty()) return std::nullopt;
  std::vector<uint8_t> p = std::move(arrived_.front());
  arrived_.pop_front();
  twoWays_ = true;
  return p;
}

bool DirectPath::Fresh(const std::vector<uint8_t>& packet) {
  // Over one way alone packets come in order, once each (the late ones dropped): whatever is
  // wrong with one is for the game to find.
  if (!twoWays_) return true;
  Decoded d = Decode(packet.data(), packet.size());
  const Input* in = d.ok ? std::get_if<Input>(&d.message) : nullptr;
  if (!in) return true;
  // The sender's clock stamps every packet anew: the same stamp is the same packet's copy, which
  // would spoil the round trip the game measures from its echo.
  if (in->clockMs <= clockMs_ || in->sentAt < sentAt_ || in->ack < ack_ || in->horizon < horizon_) {
    ++stale_;
    return false;
  }
  clockMs_ = in->clockMs;
  sentAt_ = in->sentAt;
  ack_ = in->ack;
  horizon_ = in->horizon;
  return true;
}

PathFigures DirectPath::Figures() const {
  PathFigures f;
  const PathCounts& c = chooser_.Counts();
  f.inUse = chooser_.Current() == PathChooser::Path::Direct ? "direct" : "relay";
  f.toDirect = c.toDirect;
  f.toRelay = c.toRelay;
  f.refused = c.refused + strangers_;
  f.late = c.late + stale_;
  return f;
}

}  // namespace nd::net
