/*
 * Converts the saved session list to JSON bytes and back. Both directions share one date scale,
 * seconds from 2001, through a pair of helpers that shift by kReferenceDateOffset. Decoding checks
 * each entry through a table of keys, types and setters, and one bad entry rejects the whole list,
 * so a caller gets either a complete list or nullopt.
 */
#include "model/ManagedSessions.h"
#include "storage/JsonFields.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace meridel {

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// About 127 years on either side of 2001.
constexpr double kLatestReferenceSeconds = 4e9;

// Ten seconds into 2001 is 978307210 s after 1970 and gives 10.0; earlier moments give negative
// numbers.
double referenceSeconds(Clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count() - kReferenceDateOffset;
}

// Check the range before calling: at the limit of 4e9 the sum is 4978307200 s, about 158 years
// after 1970, which still fits the clock. A double of this size cannot hold single nanoseconds, so
// a saved date may come back slightly changed.
Clock::time_point fromReferenceSeconds(double seconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds + kReferenceDateOffset)));
}

} // namespace

std::string encodeManagedSessions(const std::vector<PersistedManagedSession>& sessions) {
    json array = json::array();
    for (const auto& session : sessions) {
        json object{
            {"processIdentifier", session.processIdentifier},
            {"bundleIdentifier", session.bundleIdentifier},
            {"bundlePath", session.bundlePath},
            {"timeZoneIdentifier", session.timeZoneIdentifier},
            {"launchDate", referenceSeconds(session.launchDate)},
        };
        // Keeps "false" and "not recorded" apart: the first is written as false, the second leaves
        // no key.
        if (session.usesCompatibilityMode)
            object["usesCompatibilityMode"] = *session.usesCompatibilityMode;
        if (session.compatibilityReportToken)
            object["compatibilityReportToken"] = session.compatibilityReportToken->toString();
        array.push_back(std::move(object));
    }
    // Invalid UTF-8 cannot make the encoder fail: it is replaced.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::vector<PersistedManagedSession>> decodeManagedSessions(std::string_view bytes) {
    const json document = json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return std::nullopt;
    using namespace json_fields;
    using S = PersistedManagedSession;
    // An empty array gives an empty list, which is a valid result and not nullopt.
    std::vector<PersistedManagedSession> sessions;
    for (const auto& object : document) {
        if (!object.is_object())
            return std::nullopt;
        PersistedManagedSession session;
        const auto problem = read<S>(
            object, session,
            {{"processIdentifier", Kind::integer,
              [](const json& value, S& s) {
                  // Read as 64 bits and checked before the cast, since narrowing first could turn
                  // an oversized number into the id of another process.
                  const auto pid = value.get<std::int64_t>();
                  if (pid < std::numeric_limits<ProcessIdentifier>::min() ||
                      pid > std::numeric_limits<ProcessIdentifier>::max())
                      return false;
                  s.processIdentifier = static_cast<ProcessIdentifier>(pid);
                  return true;
              },
              nullptr},
             text("bundleIdentifier", &S::bundleIdentifier),
             text("bundlePath", &S::bundlePath),
             text("timeZoneIdentifier", &S::timeZoneIdentifier),
             {"launchDate", Kind::number,
              [](const json& value, S& s) {
                  const double seconds = value.get<double>();
                  // The clock counts nanoseconds in 64 bits (about ±292 years around 1970): a
                  // date far outside that cannot be a launch and would overflow the conversion.
                  if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestReferenceSeconds)
                      return false;
                  s.launchDate = fromReferenceSeconds(seconds);
                  return true;
              },
              nullptr},
             optionalFlag("usesCompatibilityMode", &S::usesCompatibilityMode),
             {"compatibilityReportToken", Kind::text,
              [](const json& value, S& s) {
                  // A text that is no valid UUID fails the entry instead of being dropped as if no
                  // token had been saved.
                  s.compatibilityReportToken = Uuid::parse(value.get<std::string>());
                  return s.compatibilityReportToken.has_value();
              },
              [](S& s) { s.compatibilityReportToken = std::nullopt; }}});
        if (problem)
            return std::nullopt;
        sessions.push_back(std::move(session));
    }
    return sessions;
}

} // namespace meridel
