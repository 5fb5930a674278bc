#pragma once
// Whole numbers from the command line and the settings file, with a message that says what is
// wrong with one that is not.
#include <optional>
#include <string>
#include <string_view>

namespace nd::input {

// The number in `text`, or nullopt with `error` set ("not a number", "must be 1 to 16").
std::optional<long> ParseWhole(std::string_view text, long lowest, long highest,
                               std::string& error);

}  // namespace nd::input
