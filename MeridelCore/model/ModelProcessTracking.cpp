// Process tracking and saved sessions of the model: which running processes are instances of
// which managed application, and which were started by Meridel with which settings.
#include <algorithm>
#include <cmath>

#include "base/CanonicalPath.h"
#include "model/MeridelModel.h"

namespace meridel {

namespace fs = std::filesystem;

std::optional<fs::path> MeridelModel::resolvedURL(const ManagedApplication& application) const {
    if (services_.workspace.applicationExists(application.bundleURL()))
        return application.bundleURL();
    if (application.isDesktopEntry())
        return services_.workspace.urlForDesktopEntry(application.bundleIdentifier);
    return services_.workspace.urlForApplication(application.bundleIdentifier);
}

std::vector<RunningApplicationPointer>
MeridelModel::runningApplications(const ManagedApplication& application) const {
    // Where the application is, canonical, only once a process with its identifier turns up:
    // most refreshes find none, and canonicalizing asks the disk about every folder of the path.
    bool resolved = false;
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
        if (url && expected() && canonicalBundlePath(*url) != *expected())
            continue;
        instances.push_back(std::move(running));
    }
    return instances;
}

std::optional<ManagedApplication>
MeridelModel::managedApplication(const WorkspaceApplicationEvent& event) const {
    std::vector<const ManagedApplication*> candidates;
    for (const auto& application : applications_)
        if (application.bundleIdentifier == event.bundleIdentifier)
            candidates.push_back(&application);

    if (event.bundlePath) {
        for (const auto* candidate : candidates) {
            const auto location = resolvedURL(*candidate);
            if (location && canonicalBundlePath(*location) == *event.bundlePath)
                return *candidate;
        }
        return std::nullopt;
    }
    if (candidates.size() == 1)
        return *candidates.front();
    return std::nullopt;
}

bool MeridelModel::matchesCurrentConfiguration(ProcessIdentifier processIdentifier,
                                               const ManagedApplication& application) const {
    const auto entry = managedProcessConfigurations_.find(processIdentifier);
    if (entry == managedProcessConfigurations_.end())
        return false;
    return entry->second.timeZoneIdentifier == application.timeZoneIdentifier &&
           entry->second.usesCompatibilityMode == application.usesCompatibilityMode;
}

void MeridelModel::adoptLaunchedProcess(const RunningApplication& process) {
    if (launchConfigurations_.empty() ||
        managedProcessConfigurations_.count(process.processIdentifier()))
        return;
    const auto marker = process.launchMarker();
    if (!marker)
        return;
    const auto launch = std::find_if(launchConfigurations_.begin(), launchConfigurations_.end(),
                                     [&](const auto& entry) { return entry.first == *marker; });
    if (launch == launchConfigurations_.end())
        return;
    managedProcessConfigurations_[process.processIdentifier()] = launch->second;
    persistManagedSessions();
}

std::vector<RunningApplicationPointer> MeridelModel::allRunningApplications() const {
    if (!refreshSnapshot_)
        return services_.workspace.runningApplications();
    std::vector<RunningApplicationPointer> all;
    for (const auto& running : *refreshSnapshot_)
        all.push_back(running.application);
    return all;
}

void MeridelModel::pruneProcessTracking() {
    std::set<ProcessIdentifier> live;
    for (const auto& running : allRunningApplications())
        if (!running->isTerminated())
            live.insert(running->processIdentifier());

    const auto before = managedProcessConfigurations_.size();
    std::erase_if(managedProcessConfigurations_,
                  [&](const auto& entry) { return !live.count(entry.first); });
    std::erase_if(ignoredExistingProcessIdentifiers_,
                  [&](ProcessIdentifier pid) { return !live.count(pid); });
    if (managedProcessConfigurations_.size() != before)
        persistManagedSessions();
}

void MeridelModel::persistManagedSessions() {
    std::vector<PersistedManagedSession> sessions;
    for (const auto& [pid, configuration] : managedProcessConfigurations_) {
        const auto running = services_.workspace.runningApplication(pid);
        if (!running || running->isTerminated())
            continue;
        const auto bundleIdentifier = running->bundleIdentifier();
        const auto bundleURL = running->bundleURL();
        const auto launchDate = running->launchDate();
        if (!bundleIdentifier || !bundleURL || !launchDate)
            continue;
        sessions.push_back({pid, *bundleIdentifier, canonicalBundlePath(*bundleURL),
                            configuration.timeZoneIdentifier, *launchDate,
                            configuration.usesCompatibilityMode,
                            configuration.compatibilityReportToken});
    }
    if (sessions.empty())
        services_.preferences.remove(kManagedSessionsKey);
    else
        services_.preferences.setData(kManagedSessionsKey, encodeManagedSessions(sessions));
    reportPreferencesProblem();
    // A session ends with its receipt.
    removeReceiptsOfEndedSessions();
}

void MeridelModel::restoreManagedSessions() {
    const auto data = services_.preferences.data(kManagedSessionsKey);
    if (!data)
        return;
    const auto sessions = decodeManagedSessions(*data);
    if (!sessions)
        return;
    for (const auto& session : *sessions) {
        const auto running = services_.workspace.runningApplication(session.processIdentifier);
        if (!running || running->isTerminated())
            continue;
        if (running->bundleIdentifier() != session.bundleIdentifier)
            continue;
        const auto url = running->bundleURL();
        if (!url || canonicalBundlePath(*url) != session.bundlePath)
            continue;
        const auto launchDate = running->launchDate();
        if (!launchDate)
            continue;
        const double apart =
            std::fabs(std::chrono::duration<double>(*launchDate - session.launchDate).count());
        if (apart >= 1.0)
            continue;
        managedProcessConfigurations_[session.processIdentifier] = ManagedProcessConfiguration{
            session.timeZoneIdentifier, session.usesCompatibilityMode.value_or(false),
            session.compatibilityReportToken};
    }
    persistManagedSessions();
}

} // namespace meridel
