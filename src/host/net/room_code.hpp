#pragma once
// Room codes: 8 characters of 32 that cannot be taken for one another (no I, 1, O or 0), so
// 40 bits; written K7QM-4XPZ, typed in any case, with or without the dash.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nd::net {

inline constexpr size_t kRoomCodeLength = 8;
inline constexpr std::string_view kRoomCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// The 8 characters, upper case, no dash; none for anything else.
std::optional<std::string> ParseRoomCode(std::string_view typed);
// "K7QM4XPZ" as "K7QM-4XPZ".
std::string ShowRoomCode(const std::string& code);
// A code from 40 random bits (the low 40 of `bits`).
std::string RoomCodeFromBits(uint64_t bits);

}  // namespace nd::net
