// Process tracking of the model: which running processes are instances of which managed
// application, and whether one runs with the settings the application has now.
#include "base/CanonicalPath.h"
#include "model/MeridelModel.h"

namespace meridel {

namespace fs = std::filesystem;

// The stored location wins for as long as something exists there. Once it is gone, the identifier
// is looked up instead, through desktop entries or through applications depending on the kind, so
// an application that was moved can still be found. The result can be empty, and callers have to
// allow for that.
std::optional<fs::path> MeridelModel::resolvedURL(const ManagedApplication& application) const {
    if (services_.workspace.applicationExists(application.bundleURL()))
        return application.bundleURL();
    if (application.isDesktopEntry())
        return services_.workspace.urlForDesktopEntry(application.bundleIdentifier);
    return services_.workspace.urlForApplication(application.bundleIdentifier);
}

// A process counts when its identifier matches and its location does not contradict the expected
// one. If either location is unknown, the identifier alone decides. During a refresh the snapshot
// supplies the processes together with their paths; otherwise the workspace is asked and each path
// is made canonical here.
std::vector<RunningApplicationPointer>
MeridelModel::runningApplications(const ManagedApplication& application) const {
    // Where the application is, canonical, only once a process with its identifier turns up:
    // most refreshes find none, and canonicalizing asks the disk about every folder of the path.
    bool resolved = false;
    // Empty has two meanings, not looked up yet and looked up without result, which is why
    // `resolved` is kept separately. Testing this value instead would repeat a failed lookup for
    // each further process.
    std::optional<std::string> expectedPath;
    const auto expected = [&]() -> const std::optional<std::string>& {
        if (!resolved) {
            if (const auto location = resolvedURL(application))
                expectedPath = refreshSnapshot_ ? canonicalPathInRefresh(*location)
                                                : canonicalBundlePath(*location);
            resolved = true;
        }
        return expectedPath;
    };
    std::vector<RunningApplicationPointer> instances;
    if (refreshSnapshot_) {
        // The snapshot's `url` is compared as it stands, so it has to be in the same canonical
        // form as the expected path.
        for (const auto& [running, url] : *refreshSnapshot_)
            if (running->bundleIdentifier() == application.bundleIdentifier &&
                (!url || !expected() || *url == *expected()))
                instances.push_back(running);
        return instances;
    }
    for (auto& running : services_.workspace.runningApplications()) {
        if (running->isTerminated() || running->bundleIdentifier() != application.bundleIdentifier)
            continue;
        const auto url = running->bundleURL();
        // Tells apart two copies under one identifier: with the application at /opt/a, a process
        // from /home/u/a is skipped, while one that reports no location is kept.
        if (url && expected() && canonicalBundlePath(*url) != *expected())
            continue;
        instances.push_back(std::move(running));
    }
    return instances;
}

std::map<Uuid, std::vector<ProcessIdentifier>> MeridelModel::instanceProcessIdentifiers() {
    // Lives until the function returns, so it covers each `runningApplications` call of the loop.
    const RefreshScope scope(*this);
    std::map<Uuid, std::vector<ProcessIdentifier>> identifiers;
    for (const auto& application : applications_) {
        // Creates the entry before any instance is found: an application that is not running
        // appears with an empty list, not as a missing key.
        auto& pids = identifiers[application.id];
        for (const auto& instance : runningApplications(application))
            pids.push_back(instance->processIdentifier());
    }
    return identifiers;
}

std::optional<ManagedApplication>
MeridelModel::managedApplication(const WorkspaceApplicationEvent& event) const {
    // These point into `applications_`, which must not change while they are in use; the caller
    // receives a copy.
    std::vector<const ManagedApplication*> candidates;
    for (const auto& application : applications_)
        if (application.bundleIdentifier == event.bundleIdentifier)
            candidates.push_back(&application);

    // A known path has to match, even with a single candidate: an event from /b for an application
    // at /a finds nothing. The event's path is not canonicalized here, so it must arrive in
    // canonical form.
    if (event.bundlePath) {
        for (const auto* candidate : candidates) {
            const auto location = resolvedURL(*candidate);
            if (location && canonicalBundlePath(*location) == *event.bundlePath)
                return *candidate;
        }
        return std::nullopt;
    }
    // Without a path the identifier has to be unique among the managed applications; with two
    // candidates there is no telling which one is meant.
    if (candidates.size() == 1)
        return *candidates.front();
    return std::nullopt;
}

bool MeridelModel::matchesCurrentConfiguration(ProcessIdentifier processIdentifier,
                                               const ManagedApplication& application) const {
    // A process without a ledger entry never matches. The report token is left out of the
    // comparison, since it identifies a launch and is not a setting of the application.
    const auto* configuration = ledger_.configuration(processIdentifier);
    return configuration && configuration->timeZoneIdentifier == application.timeZoneIdentifier &&
           configuration->usesCompatibilityMode == application.usesCompatibilityMode;
}

std::vector<RunningApplicationPointer> MeridelModel::allRunningApplications() const {
    if (!refreshSnapshot_)
        return services_.workspace.runningApplications();
    std::vector<RunningApplicationPointer> all;
    for (const auto& running : *refreshSnapshot_)
        all.push_back(running.application);
    return all;
}

void MeridelModel::adoptLaunchedProcess(const RunningApplication& process) {
    if (ledger_.adoptByMarker(process))
        persistManagedSessions();
}

void MeridelModel::pruneProcessTracking() {
    std::set<ProcessIdentifier> live;
    // Asked again here because a process held in a snapshot may have ended since the snapshot was
    // taken.
    for (const auto& running : allRunningApplications())
        if (!running->isTerminated())
            live.insert(running->processIdentifier());
    // Saving follows the managed table alone: the ignored processes are not part of the saved
    // sessions, so dropping one of them needs no write.
    if (ledger_.keepOnly(live))
        persistManagedSessions();
}

void MeridelModel::persistManagedSessions() {
    // The ledger must already hold its new state when this is called: both the saved sessions and
    // the choice of receipts to keep are read from it.
    ledger_.saveSessions();
    reportPreferencesProblem();
    // A session ends with its receipt.
    removeReceiptsOfEndedSessions();
}

} // namespace meridel
