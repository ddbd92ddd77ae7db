#include "model/ManagedSessions.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace meridel {

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// About 127 years on either side of 2001.
constexpr double kLatestReferenceSeconds = 4e9;

double referenceSeconds(Clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count() - kReferenceDateOffset;
}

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
    std::vector<PersistedManagedSession> sessions;
    for (const auto& object : document) {
        if (!object.is_object())
            return std::nullopt;
        const auto text = [&](const char* key) -> const json* {
            const auto found = object.find(key);
            return found != object.end() && found->is_string() ? &*found : nullptr;
        };
        const auto pid = object.find("processIdentifier");
        const auto date = object.find("launchDate");
        const json* bundleIdentifier = text("bundleIdentifier");
        const json* bundlePath = text("bundlePath");
        const json* zone = text("timeZoneIdentifier");
        if (pid == object.end() || !pid->is_number_integer() || date == object.end() ||
            !date->is_number() || !bundleIdentifier || !bundlePath || !zone)
            return std::nullopt;
        const auto pidValue = pid->get<std::int64_t>();
        if (pidValue < std::numeric_limits<ProcessIdentifier>::min() ||
            pidValue > std::numeric_limits<ProcessIdentifier>::max())
            return std::nullopt;
        const double seconds = date->get<double>();
        // The clock counts nanoseconds in 64 bits (about ±292 years around 1970): a date far
        // outside that cannot be a launch and would overflow the conversion.
        if (!std::isfinite(seconds) || std::fabs(seconds) > kLatestReferenceSeconds)
            return std::nullopt;

        PersistedManagedSession session;
        session.processIdentifier = static_cast<ProcessIdentifier>(pidValue);
        session.bundleIdentifier = bundleIdentifier->get<std::string>();
        session.bundlePath = bundlePath->get<std::string>();
        session.timeZoneIdentifier = zone->get<std::string>();
        session.launchDate = fromReferenceSeconds(seconds);
        if (const auto flag = object.find("usesCompatibilityMode");
            flag != object.end() && !flag->is_null()) {
            if (!flag->is_boolean())
                return std::nullopt;
            session.usesCompatibilityMode = flag->get<bool>();
        }
        if (const auto token = object.find("compatibilityReportToken");
            token != object.end() && !token->is_null()) {
            if (!token->is_string())
                return std::nullopt;
            const auto parsed = Uuid::parse(token->get<std::string>());
            if (!parsed)
                return std::nullopt;
            session.compatibilityReportToken = *parsed;
        }
        sessions.push_back(std::move(session));
    }
    return sessions;
}

} // namespace meridel
