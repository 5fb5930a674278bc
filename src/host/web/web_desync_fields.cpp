// The page's part of a desync report. The state's JSON (its writer and reader) would weigh more
// than the rest of the page's program, so the page sends its hashes, from which both sides find
// the first tick they disagree at, but not its state: the other side's report then says that
// the page's state did not arrive, and the page's own names the tick.
#include "host/net/desync_fields.hpp"

namespace nd::net {

std::string StateForReport() {
  return "";
}

std::string DescribeDesync(uint64_t tick, std::optional<uint64_t> firstBad, const std::string&,
                           const ReportWhole&) {
  if (!firstBad) return "the two machines disagree at tick " + std::to_string(tick) + "\n";
  return "the two machines first disagree at tick " + std::to_string(*firstBad) +
         " (found at tick " + std::to_string(tick) + ")\n";
}

}  // namespace nd::net
