/*
 * Makes a room on the match server look like a single game peer. Entering comes first, by Enter or
 * by BeginEnter and repeated StepEnter; after that the game uses Poll and Send. RoomReady sets
 * ready_ and reaches the game as Connected, a closed room as Disconnected, and game packets pass
 * only once ready_ is set. Unreliable packets are handed to both the direct path and the relay,
 * and Poll drops the copy that comes second.
 */
#include "host/net/room_link.hpp"

#include <chrono>

#include "host/net/room_code.hpp"

namespace nd::net {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  // A steady clock does not jump when the system time is set, so the deadline and the keep-alive
  // interval hold.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RoomLink::RoomLink(std::unique_ptr<Datagram> server, bool connected,
                   std::function<void(const std::string&)> say,
                   std::function<void(const std::string&)> log)
    : server_(std::move(server)),
      say_(std::move(say)),
      connected_(connected),
      direct_(std::move(log)) {}

void RoomLink::Ask(const RoomRequest& request) {
  RoomMessage ask;
  if (request.what == RoomRequest::What::Create) ask = RoomCreate{};
  if (request.what == RoomRequest::What::Join) ask = RoomJoin{kRoomProtocolVersion, request.code};
  if (request.what == RoomRequest::What::Watch) ask = RoomWatch{kRoomProtocolVersion, request.code};
  server_->Send(EncodeRoom(ask), true);
  server_->Flush();
  lastSentMs_ = NowMs();
}

bool RoomLink::Enter(const RoomRequest& request, int waitMs, const std::function<bool()>& cancelled,
                     std::string& error, int& status) {
  // The blocking form of BeginEnter and StepEnter: steps of 20 ms let `cancelled` be asked often
  // while the server is silent.
  BeginEnter(request, waitMs);
  for (;;) {
    if (cancelled && cancelled()) {
      error = "stopped waiting for the match server";
      status = 1;
      return false;
    }
    if (std::optional<bool> entered = StepEnter(20, error, status)) return *entered;
  }
}

void RoomLink::BeginEnter(const RoomRequest& request, int waitMs) {
  request_ = request;
  // The deadline starts before the connection is up, so it covers connecting as well as the
  // answer.
  enterUntilMs_ = NowMs() + waitMs;
  // Otherwise the request waits in request_ until StepEnter sees Connected.
  if (connected_) Ask(request);
}

std::optional<bool> RoomLink::StepEnter(int waitMs, std::string& error, int& status) {
  // Stays 1 unless the server refuses the request, which makes it 2. It is set on success too, so
  // it means something only when the result is false; no result means call again.
  status = 1;
  // Nothing is taken from the server past the answer: what follows it is the game's.
  for (int wait = waitMs; !entered_; wait = 0) {
    // Only the first poll waits; the later ones take what is already there.
    DatagramEvent e = server_->Poll(wait);
    if (e.type == DatagramEvent::Type::None) break;
    if (e.type == DatagramEvent::Type::Disconnected) {
      error = "the match server closed the connection";
      return false;
    }
    if (e.type == DatagramEvent::Type::Connected && !connected_) {
      connected_ = true;
      Ask(request_);
      continue;
    }
    if (e.type != DatagramEvent::Type::Received || !IsRoomMessage(e.data.data(), e.data.size())) {
      continue;
    }
    RoomDecoded d = DecodeRoom(e.data.data(), e.data.size());
    if (!d.ok) continue;
    if (auto* r = std::get_if<RoomRefused>(&d.message)) {
      error = r->message;
      status = 2;
      return false;
    }
    if (auto* c = std::get_if<RoomClosed>(&d.message)) {
      error = c->message;
      return false;
    }
    if (auto* c = std::get_if<RoomCreated>(&d.message)) {
      code_ = c->code;
      entered_ = true;
    }
    if (auto* w = std::get_if<RoomWatching>(&d.message)) {
      code_ = w->code;
      entered_ = true;
    }
    if (std::holds_alternative<RoomReady>(d.message)) {
      code_ = request_.code;
      entered_ = true;
      // RoomReady carries no code, so the requested one is used. OnRoom's Connected event is kept
      // for the first Poll, or the game would never learn that its peer is there.
      queued_.push_back(OnRoom(e.data));
    }
  }
  // Tested before the deadline, so an answer taken in this step counts even when time has just run
  // out.
  if (entered_) return true;
  if (NowMs() >= enterUntilMs_) {
    error = connected_ ? "the match server does not answer"
                       : "cannot reach the match server (is it running, and is UDP let through?)";
    return false;
  }
  return std::nullopt;
}

DatagramEvent RoomLink::OnRoom(const std::vector<uint8_t>& data) {
  DatagramEvent out;
  RoomDecoded d = DecodeRoom(data.data(), data.size());
  if (!d.ok) return out;
  if (auto* r = std::get_if<RoomReady>(&d.message)) {
    // A repeated RoomReady must not give the game a second Connected.
    if (ready_) return out;
    ready_ = true;
    peerRoundTripMs_ = r->peerRoundTripMs;
    out.type = DatagramEvent::Type::Connected;
  } else if (auto* c = std::get_if<RoomClosed>(&d.message)) {
    if (say_) say_(c->message);
    closed_ = true;
    out.type = DatagramEvent::Type::Disconnected;
  } else if (auto* i = std::get_if<RoomIntroduce>(&d.message)) {
    // Over WebSocket there is no socket of our own to punch through with.
    if (RawDatagrams* raw = server_->Raw()) direct_.Start(*raw, *i);
  } else if (std::holds_alternative<MatchStart>(d.message) ||
             std::holds_alternative<MatchKeys>(d.message)) {
    if (onMatch) onMatch(d.message);
  }
  return out;
}

void RoomLink::KeepAlive() {
  if (closed_ || !connected_) return;
  const int64_t now = NowMs();
  // Ask and Send move lastSentMs_ as well, so keep-alives go out only when nothing else has for
  // kKeepAliveMs.
  if (now - lastSentMs_ < kKeepAliveMs) return;
  server_->Send(EncodeRoom(RoomKeepAlive{}), true);
  lastSentMs_ = now;
}

DatagramEvent RoomLink::Poll(int timeoutMs) {
  // Events kept from entering go first: ready_ may already be set, and a game packet must not
  // overtake Connected.
  if (!queued_.empty()) {
    DatagramEvent e = std::move(queued_.front());
    queued_.erase(queued_.begin());
    return e;
  }
  direct_.Service(NowMs());
  // Copies that came second are passed over here, a bounded number at a time.
  for (int tries = 0; tries < 64; ++tries, timeoutMs = 0) {
    if (std::optional<std::vector<uint8_t>> p = direct_.Next()) {
      if (!ready_ || !direct_.Fresh(*p)) continue;
      DatagramEvent e;
      e.type = DatagramEvent::Type::Received;
      e.data = std::move(*p);
      return e;
    }
    KeepAlive();
    // The loop sets timeoutMs to 0 after its first pass, so skipping copies does not multiply the
    // caller's wait.
    DatagramEvent e = server_->Poll(timeoutMs);
    // The server connection's own number means nothing to the game: the room is its one peer.
    e.from = 0;
    switch (e.type) {
      case DatagramEvent::Type::Received:
        if (IsRoomMessage(e.data.data(), e.data.size())) return OnRoom(e.data);
        // The game has not been told of a peer yet, so a packet this early is dropped.
        if (!ready_) return {};
        if (!direct_.Fresh(e.data)) continue;
        return e;
      case DatagramEvent::Type::Disconnected:
        // From here on Send returns false and KeepAlive does nothing.
        closed_ = true;
        return e;
      default:
        return {};
    }
  }
  return {};
}

bool RoomLink::Send(const std::vector<uint8_t>& message, bool reliable) {
  if (!ready_ || closed_) return false;
  const int64_t now = NowMs();
  lastSentMs_ = now;
  // The relay carries it all the same: the server keeps every key for the spectators.
  if (!reliable) direct_.Send(message, now);
  // The result is the relay's alone; how the direct copy fared is not reported.
  return server_->Send(message, reliable);
}

}  // namespace nd::net
