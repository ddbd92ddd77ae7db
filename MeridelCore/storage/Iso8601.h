#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace meridel {

// Stored moments carry whole seconds, the precision of the configuration file's dates.
using Timestamp = std::chrono::sys_seconds;

// The current moment, truncated to whole seconds.
Timestamp currentTimestamp();

// "2025-03-01T08:30:00Z": UTC, whole seconds, suffix Z.
std::string formatIso8601(Timestamp moment);

// Accepts the internet date-time form with whole seconds and a zone designator, either Z or
// a numeric offset such as +08:00. Fractional seconds, a missing designator or an impossible
// calendar date are refused.
std::optional<Timestamp> parseIso8601(std::string_view text);

} // namespace meridel
