#pragma once
// The part of a desync report that reads the state itself: this side's state at the first tick
// the two disagree at, as the text sent to the other side, and the report that names the
// fields differing between the two. Kept apart from the rest of the report, which only counts
// hashes, so that a build may go without the state's JSON (the page does: see
// src/host/web/web_desync_fields.cpp).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/net/net_game_report.hpp"

namespace nd::net {

// The state the machine stands at, as the text the other side compares with its own; empty
// when this build cannot tell.
std::string StateForReport();

// What a desync report says: the first tick the two disagree at (none: the other side's hashes
// never came) and, with `mine` and the other side's state at that tick, the fields that differ.
std::string DescribeDesync(uint64_t tick, std::optional<uint64_t> firstBad, const std::string& mine,
                           const ReportWhole& theirs);

// "path: here X, there Y" for every field that differs, in the state's own order; objects by
// name, arrays by index ("ObjectTable[3].x"). The hash of the whole is no field of its own.
std::vector<std::string> DifferingFields(const nlohmann::ordered_json& here,
                                         const nlohmann::ordered_json& there);

}  // namespace nd::net
