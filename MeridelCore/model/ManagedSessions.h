#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/RunningApplication.h"
#include "storage/Uuid.h"

namespace meridel {

// What one process was started with.
struct ManagedProcessConfiguration {
    std::string timeZoneIdentifier;
    bool usesCompatibilityMode = false;
    std::optional<Uuid> compatibilityReportToken;

    bool operator==(const ManagedProcessConfiguration&) const = default;
};

// One saved entry of the table of processes Meridel started, with the facts that identify the
// process across a restart of Meridel.
struct PersistedManagedSession {
    ProcessIdentifier processIdentifier = 0;
    std::string bundleIdentifier;
    std::string bundlePath;
    std::string timeZoneIdentifier;
    std::chrono::system_clock::time_point launchDate;
    std::optional<bool> usesCompatibilityMode;
    std::optional<Uuid> compatibilityReportToken;

    bool operator==(const PersistedManagedSession&) const = default;
};

// Seconds between 1970-01-01 and 2001-01-01, the reference date of saved launch dates.
inline constexpr double kReferenceDateOffset = 978307200.0;

// The "managedSessions" record: a compact JSON array of session objects, launch dates in
// seconds since 2001-01-01 with fraction, optional keys left out when absent.
std::string encodeManagedSessions(const std::vector<PersistedManagedSession>& sessions);
// nullopt when the bytes are not such an array (not JSON, not an array, a required key
// missing, a value of the wrong type, a bad token); unknown keys are ignored.
std::optional<std::vector<PersistedManagedSession>> decodeManagedSessions(std::string_view bytes);

// A process identifier, bundle identifier and optional canonical bundle path of one launch or
// termination.
struct WorkspaceApplicationEvent {
    ProcessIdentifier processIdentifier = 0;
    std::string bundleIdentifier;
    std::optional<std::string> bundlePath;

    bool operator==(const WorkspaceApplicationEvent&) const = default;
};

} // namespace meridel
