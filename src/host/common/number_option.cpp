#include "host/common/number_option.hpp"

namespace nd::host {

namespace {

// Long or odd text must not flood the terminal.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > 40) out += "...";
  return "'" + out + "'";
}

}  // namespace

NumberOption ParseNumberOption(std::string_view text, uint64_t min, uint64_t max) {
  NumberOption n;
  if (text.empty()) {
    n.error = "a number is needed";
    return n;
  }
  bool tooBig = false;
  for (char c : text) {
    if (c < '0' || c > '9') {
      n.error = Shown(text) + " is not a number (decimal digits only)";
      return n;
    }
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (digit > max || n.value > (max - digit) / 10)
      tooBig = true;  // past max, and no overflow on the way
    if (!tooBig) n.value = n.value * 10 + digit;
  }
  if (tooBig || n.value < min) {
    n.error = Shown(text) + " is out of range (" + std::to_string(min) + " to " +
              std::to_string(max) + ")";
  }
  return n;
}

}  // namespace nd::host
