/*
 * Turns the states of two machines into a readable list of differences. DescribeDesync parses both
 * JSON texts once the other side's report is complete and belongs to the first bad tick, then
 * DifferingFields has Compare walk the two trees together, adding one line per difference to a
 * shared list. When the hashes or the other state are lacking, the report says so instead.
 */
#include "host/net/desync_fields.hpp"

#include <algorithm>

#include "host/common/state_json.hpp"

namespace nd::net {

namespace {

void Compare(const nlohmann::ordered_json& here, const nlohmann::ordered_json& there,
             const std::string& path, std::vector<std::string>& out) {
  auto named = [&path](const std::string& key) { return path.empty() ? key : path + "." + key; };
  if (here.is_object() && there.is_object()) {
    for (const auto& [key, value] : here.items()) {
      // Skipped at the root only; a nested field of that name is still compared.
      if (path.empty() && key == "stateHash") continue;
      if (!there.contains(key)) {
        out.push_back(named(key) + ": here " + value.dump() + ", missing there");
      } else {
        Compare(value, there.at(key), named(key), out);
      }
    }
    // Shared names were dealt with above, so this pass adds just the names found there alone,
    // after those of `here`.
    for (const auto& [key, value] : there.items()) {
      if (!here.contains(key)) out.push_back(named(key) + ": missing here, there " + value.dump());
    }
    return;
  }
  if (here.is_array() && there.is_array()) {
    const size_t n = std::max(here.size(), there.size());
    for (size_t i = 0; i < n; ++i) {
      const std::string at = path + "[" + std::to_string(i) + "]";
      if (i >= there.size()) {
        out.push_back(at + ": here " + here[i].dump() + ", missing there");
      } else if (i >= here.size()) {
        out.push_back(at + ": missing here, there " + there[i].dump());
      } else {
        Compare(here[i], there[i], at, out);
      }
    }
    return;
  }
  // Plain values end up here, and so do values of unlike kinds, such as an object against an
  // array, which are printed whole.
  if (here != there) out.push_back(path + ": here " + here.dump() + ", there " + there.dump());
}

}  // namespace

std::string StateForReport() {
  return host::StateJson().dump();
}

std::string DescribeDesync(uint64_t tick, std::optional<uint64_t> firstBad, const std::string& mine,
                           const ReportWhole& theirs) {
  if (!firstBad) {
    return "the two machines disagree at tick " + std::to_string(tick) +
           "; the other machine's hashes did not arrive, so which of the state's fields differ "
           "is not known\n";
  }
  std::string out = "the two machines first disagree at tick " + std::to_string(*firstBad) +
                    " (found at tick " + std::to_string(tick) + ")";
  nlohmann::ordered_json there;
  if (theirs.Complete() && theirs.Tick() == *firstBad) {
    // With exceptions off, text that does not parse gives a discarded value; like the null `there`
    // starts as, it is no object and ends in the message below.
    there =
        nlohmann::ordered_json::parse(theirs.Bytes().begin(), theirs.Bytes().end(), nullptr, false);
  }
  if (!there.is_object()) return out + "; the other machine's state there did not arrive\n";
  const nlohmann::ordered_json here = nlohmann::ordered_json::parse(mine, nullptr, false);
  const std::vector<std::string> fields = DifferingFields(here, there);
  if (fields.empty()) return out + "; no field of the state differs there\n";
  out += "; the state's fields that differ there:\n";
  for (const std::string& f : fields) out += "  " + f + "\n";
  return out;
}

std::vector<std::string> DifferingFields(const nlohmann::ordered_json& here,
                                         const nlohmann::ordered_json& there) {
  std::vector<std::string> out;
  Compare(here, there, "", out);
  return out;
}

}  // namespace nd::net
