#pragma once
// What a networked game leaves behind when it ends early: the merged key log as a replay and the
// state at the newest tick both sides had confirmed, named by why and by side so the two
// machines' files can be compared.
#include <cstdint>
#include <string>

#include "host/net/handshake.hpp"
#include "host/net/rollback.hpp"

namespace nd::net {

inline constexpr const char* kFarewell = "May the farce be with you.";

// This program's version as the handshake compares it.
std::string ProgramVersion();

// Writes novaduel-REASON-SIDE.replay and novaduel-REASON-SIDE.json into the current folder and
// says so on standard error; a `report` (the fields two machines disagree on) goes beside them
// in novaduel-REASON-SIDE-fields.txt. Moves the machine to `tick`.
void WriteFaultLogs(const std::string& reason, const Agreement& a, Rollback& tl, uint64_t tick,
                    const std::string& report = "");

}  // namespace nd::net
