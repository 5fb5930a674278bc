#pragma once
// The direct path of a room's game on the server connection's own UDP socket: the probes the
// path chooser asks for go to the other player's public address, what comes back from there is
// taken before ENet sees it, and the game's unreliable packets go that way too while it works.
// The relay carries every packet all the same (the server keeps the keys for spectators, and so
// it can take over at once), so one of two copies always arrives second: that copy, and any
// packet older than one the game already has, is dropped here instead of being taken for a lie.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/net/datagram.hpp"
#include "host/net/path_chooser.hpp"
#include "host/net/room_protocol.hpp"

namespace nd::net {

class DirectPath {
 public:
  // `log` takes one line for each change of path; `clock` gives a steady clock's milliseconds.
  explicit DirectPath(std::function<void(const std::string&)> log,
                      std::function<int64_t()> clock = SteadyMs);
  ~DirectPath();
  DirectPath(const DirectPath&) = delete;
  DirectPath& operator=(const DirectPath&) = delete;

  // Starts trying the way to the other player on `socket`, as the server introduced it.
  void Start(RawDatagrams& socket, const RoomIntroduce& introduction);
  // Sends the probes that are due and tells of a change of path.
  void Service(int64_t nowMs);
  // Sends a game packet the direct way as well, while that is the way.
  void Send(const std::vector<uint8_t>& packet, int64_t nowMs);
  // The next game packet that came the direct way.
  std::optional<std::vector<uint8_t>> Next();
  // False for the second copy of a game packet, or one older than what the game already has.
  bool Fresh(const std::vector<uint8_t>& packet);
  PathFigures Figures() const;

  static int64_t SteadyMs();

 private:
  void OnDatagram(const PeerEndpoint& from, const uint8_t* data, size_t size);
  void TellChange(int64_t nowMs);

  std::function<void(const std::string&)> log_;
  std::function<int64_t()> clock_;
  RawDatagrams* socket_ = nullptr;
  PeerEndpoint peer_;
  PathChooser chooser_;
  std::deque<std::vector<uint8_t>> arrived_;
  uint64_t strangers_ = 0;  // direct datagrams from another address than the other player's
  // The newest input packet given to the game once the direct path has carried one.
  bool twoWays_ = false;
  uint64_t sentAt_ = 0, horizon_ = 0;
  uint32_t ack_ = 0, clockMs_ = 0;
  uint64_t stale_ = 0;
};

}  // namespace nd::net
