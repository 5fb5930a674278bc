#pragma once
// Room messages to bytes and back. Like the game's packets, decoding trusts nothing: a message
// that breaks any rule is refused whole with the reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/net/room_protocol.hpp"

namespace nd::net {

using RoomMessage =
    std::variant<RoomCreate, RoomJoin, RoomWatch, RoomKeepAlive, RoomCreated, RoomReady,
                 RoomRefused, RoomClosed, RoomWatching, MatchStart, MatchKeys, RoomIntroduce>;

std::vector<uint8_t> EncodeRoom(const RoomMessage& message);

struct RoomDecoded {
  bool ok = false;
  RoomMessage message;
  std::string error;
};

RoomDecoded DecodeRoom(const uint8_t* data, size_t size);

// A room message, by its first two bytes; everything else is the game's or junk.
bool IsRoomMessage(const uint8_t* data, size_t size);

}  // namespace nd::net
