#pragma once

#include "base/CanonicalPath.h"
#include "model/ManagedSessions.h"
#include "model/MeridelModel.h"
#include "services/Preferences.h"

namespace meridel::testing {

// Adds the session of the running `process` to those saved in `preferences`, as a Meridel that
// started it with `configuration` would have: the model made next takes it back.
inline void saveSession(Preferences& preferences, const RunningApplication& process,
                        const ManagedProcessConfiguration& configuration) {
    std::vector<PersistedManagedSession> sessions;
    if (const auto saved = preferences.data(MeridelModel::kManagedSessionsKey))
        sessions = decodeManagedSessions(*saved).value_or(sessions);
    sessions.push_back(
        {process.processIdentifier(), process.bundleIdentifier().value_or(""),
         canonicalBundlePath(process.bundleURL().value_or("")), configuration.timeZoneIdentifier,
         process.launchDate().value_or(std::chrono::system_clock::time_point{}),
         configuration.usesCompatibilityMode, configuration.compatibilityReportToken});
    preferences.setData(MeridelModel::kManagedSessionsKey, encodeManagedSessions(sessions));
}

} // namespace meridel::testing
