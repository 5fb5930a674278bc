#pragma once
// The state file: the game's shared state as one JSON object, under the game's own names.
#include <nlohmann/json.hpp>
#include <string>

namespace nd::host {

// "attract", "game", "exited" (the program has ended) or "restarted" (Ctrl+Alt+Del).
std::string CurrentMode();

// The state of the game and of the machine's timer count, read without changing anything.
// Every number has the width and signedness of its field: a shield of -1 is -1. "stateHash" is
// machine::StateHash() in 16 hex digits, the same for the same run wherever it ran.
nlohmann::ordered_json StateJson();

// Writes StateJson() to `path`, pretty-printed; false when the file cannot be written.
bool WriteStateJson(const std::string& path);

}  // namespace nd::host
