/*
 * Checks, shows and makes room codes. ParseRoomCode yields the plain upper-case form that
 * ShowRoomCode splits with a dash.
 */
#include "host/net/room_code.hpp"

namespace nd::net {

std::optional<std::string> ParseRoomCode(std::string_view typed) {
  // Joined without its dash the code has 8 characters, so this recurses only once.
  if (typed.size() == kRoomCodeLength + 1 && typed[4] == '-') {
    std::string joined(typed.substr(0, 4));
    joined += typed.substr(5);
    return ParseRoomCode(joined);
  }
  if (typed.size() != kRoomCodeLength) return std::nullopt;
  std::string code;
  for (char c : typed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (kRoomCodeAlphabet.find(c) == std::string_view::npos) return std::nullopt;
    code += c;
  }
  return code;
}

std::string ShowRoomCode(const std::string& code) {
  if (code.size() != kRoomCodeLength) return code;
  return code.substr(0, 4) + "-" + code.substr(4);
}

std::string RoomCodeFromBits(uint64_t bits) {
  std::string code;
  for (size_t i = 0; i < kRoomCodeLength; ++i) {
    // Five bits give 0 to 31, an index into the 32 letters; the lowest bits make the first
    // character.
    code += kRoomCodeAlphabet[bits & 31];
    bits >>= 5;
  }
  return code;
}

}  // namespace nd::net
