#pragma once
// A game's connection through the match server: the server connection (ENet, or any other
// Datagram) carries the room's own messages beside the game's packets, which the server relays
// to the other player. To the game it looks like the connection to its peer: Connected when
// both players are in the room, Disconnected when the other player or the room is gone. Over
// UDP the two players also try to reach each other directly, the relay going on beside it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/net/datagram.hpp"
#include "host/net/direct_path.hpp"
#include "host/net/room_codec.hpp"

namespace nd::net {

struct RoomRequest {
  enum class What { Create, Join, Watch };
  What what = What::Create;
  std::string code;  // Join and Watch: the room, as ParseRoomCode gives it
};

class RoomLink : public Datagram {
 public:
  // `server`: a connection to the match server, already `connected` or on its way. `say` hears
  // what the server tells (a room closed, the server stopping); `log` takes a line for each
  // change between the relay and the direct path.
  RoomLink(std::unique_ptr<Datagram> server, bool connected,
           std::function<void(const std::string&)> say,
           std::function<void(const std::string&)> log = {});

  // Asks for the room and waits up to `waitMs` for the answer. False with `error` set (and
  // `status` 2 for a refusal the player must act on, 1 for no answer).
  bool Enter(const RoomRequest& request, int waitMs, const std::function<bool()>& cancelled,
             std::string& error, int& status);
  // Enter a step at a time, for a host whose loop is the browser's: each StepEnter takes what
  // the server said (waiting up to `waitMs` for it); true once in, false with `error` and
  // `status` set as Enter sets them, nothing while the answer is still to come.
  void BeginEnter(const RoomRequest& request, int waitMs);
  std::optional<bool> StepEnter(int waitMs, std::string& error, int& status);
  // The room's code (upper case, no dash) once entered.
  const std::string& Code() const { return code_; }

  // A spectator's messages from the server (MatchStart, MatchKeys), taken from Poll's stream.
  std::function<void(const RoomMessage&)> onMatch;

  DatagramEvent Poll(int timeoutMs) override;
  bool Send(const std::vector<uint8_t>& message, bool reliable) override;
  void Flush() override { server_->Flush(); }
  void Close(int waitMs) override { server_->Close(waitMs); }
  Traffic Counted() const override { return server_->Counted(); }
  // Through the server: this side's way there and the other player's.
  uint32_t RoundTripMs() const override { return server_->RoundTripMs() + peerRoundTripMs_; }
  // A room has one peer: a farewell to it goes to the other player (the server keeps the seat).
  void Dismiss(uint32_t, const std::vector<uint8_t>& farewell) override { Send(farewell, true); }
  // The server seated the other player by the room's code; a seat cannot be dropped from here.
  bool Vouched() const override { return true; }
  PathFigures Paths() const override { return direct_.Figures(); }

 private:
  // A room message turned into what the game sees; None when it is the room's own business.
  DatagramEvent OnRoom(const std::vector<uint8_t>& data);
  void KeepAlive();
  void Ask(const RoomRequest& request);

  std::unique_ptr<Datagram> server_;
  std::function<void(const std::string&)> say_;
  bool connected_ = false;  // to the server
  bool entered_ = false;
  bool ready_ = false;  // both players in: the game may begin
  bool closed_ = false;
  std::string code_;
  uint32_t peerRoundTripMs_ = 0;
  std::vector<DatagramEvent> queued_;
  RoomRequest request_;
  int64_t enterUntilMs_ = 0;
  int64_t lastSentMs_ = 0;
  DirectPath direct_;  // after server_: it stops listening on the socket before that goes
};

}  // namespace nd::net
