/*
 * Parses with from_chars and sorts a failure into one of two messages: text that is not wholly a
 * number, or a number outside the range.
 */
#include "host/input/whole_number.hpp"

#include <charconv>

namespace nd::input {

std::optional<long> ParseWhole(std::string_view text, long lowest, long highest,
                               std::string& error) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  if (text.empty() || stop != end || status == std::errc::invalid_argument) {
    error = "not a number: '" + std::string(text) + "'";
    return std::nullopt;
  }
  // Overflow leaves `value` at 0, which may lie within the range, so the status has to be checked
  // too.
  if (status == std::errc::result_out_of_range || value < lowest || value > highest) {
    error = "must be " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not " +
            std::string(text);
    return std::nullopt;
  }
  return value;
}

}  // namespace nd::input
