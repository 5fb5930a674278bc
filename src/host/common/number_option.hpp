#pragma once
// The one rule for a number given on either program's command line: plain decimal digits,
// within a range. No sign, no spaces, no 0x, no exponent: "--seed 0x10" means nothing here.
#include <cstdint>
#include <string>
#include <string_view>

namespace nd::host {

struct NumberOption {
  uint64_t value = 0;
  std::string error;  // empty when the text is a number in range
};

// `text` as a number from `min` to `max`; the error reads "'x' is not a number" or
// "'20' is out of range (1 to 16)".
NumberOption ParseNumberOption(std::string_view text, uint64_t min, uint64_t max);

}  // namespace nd::host
