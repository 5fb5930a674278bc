#pragma once
// Messages to bytes and back. Decoding trusts nothing: every length, count, range and order is
// checked, and a packet that breaks any rule is refused whole with the reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/net/protocol.hpp"

namespace nd::net {

using Message = std::variant<Hello, Welcome, Reject, Input, Bye, Desync, Report>;

std::vector<uint8_t> Encode(const Message& message);

struct Decoded {
  bool ok = false;
  Message message;
  std::string error;  // why the packet was refused, when !ok
};

Decoded Decode(const uint8_t* data, size_t size);

}  // namespace nd::net
