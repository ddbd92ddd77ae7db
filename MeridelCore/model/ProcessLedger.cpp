/*
 * Keeps the record of which processes were started with which settings, carries it over a restart
 * through the preferences, and decides from it whether a running instance may be taken over.
 * Entries come in through a recorded launch, a matching marker or a restored session, and go out
 * when the process is forgotten or no longer live. Changing the tables does not save them, except
 * in `restoreSessions`; the caller saves after a change, which is why the changing methods report
 * one. Paths are stored and compared in canonical form throughout.
 */
#include "model/ProcessLedger.h"

#include <algorithm>
#include <cmath>

#include "base/CanonicalPath.h"

namespace meridel {

namespace {

// How far apart the saved launch date and the one the workspace gives now may be for the same
// process. A launch date is worked out from the process's start after boot and the wall clock's
// current distance from boot, so the same process comes out a little apart across two runs of
// Meridel when the clock was set or slewed in between. A second is well beyond that drift; a
// process that took the number over would have to run the same program from the same place and
// start within that second.
constexpr double kLaunchDateTolerance = 1.0;

} // namespace

const ManagedProcessConfiguration* ProcessLedger::configuration(ProcessIdentifier pid) const {
    const auto entry = managed_.find(pid);
    // Points into the map: it stays valid while other entries come and go, but not after this
    // process is forgotten or pruned.
    return entry == managed_.end() ? nullptr : &entry->second;
}

void ProcessLedger::recordManagedLaunch(ProcessIdentifier pid,
                                        const ManagedProcessConfiguration& configuration,
                                        const std::string& marker,
                                        const std::optional<std::filesystem::path>& application) {
    // Replaces whatever was recorded under this number before, so a number used again does not
    // keep the settings of an earlier process.
    managed_[pid] = configuration;
    // Makes room before adding, so the list never exceeds its limit: the 257th launch pushes out
    // the first, whose marker can then no longer be adopted.
    if (launches_.size() >= kMostLaunches)
        launches_.erase(launches_.begin());
    launches_.push_back(
        {marker, configuration, application ? canonicalBundlePath(*application) : std::string()});
}

bool ProcessLedger::adoptByMarker(const RunningApplication& process) {
    // The cheap tests come first, so the marker is not asked for when no launch could match. A
    // process already in the table keeps its settings.
    if (launches_.empty() || isManaged(process.processIdentifier()))
        return false;
    const auto marker = process.launchMarker();
    if (!marker)
        return false;
    const auto launch = std::find_if(launches_.begin(), launches_.end(),
                                     [&](const Launch& entry) { return entry.marker == *marker; });
    // An empty path means the launch's application was unknown. Nothing can then show that this
    // process belongs to it, so the marker alone is not accepted.
    if (launch == launches_.end() || launch->application.empty())
        return false;
    const auto application = process.bundleURL();
    if (!application || canonicalBundlePath(*application) != launch->application)
        return false;
    // The launch stays in the list, so further processes can adopt it: if launcher 900 starts 905
    // and later 910 from the same application, both take its settings.
    managed_[process.processIdentifier()] = launch->configuration;
    return true;
}

bool ProcessLedger::forget(ProcessIdentifier pid) {
    ignored_.erase(pid);
    // The result speaks of the managed table alone, since that is what gets saved; dropping an
    // ignored process does not call for a save.
    return managed_.erase(pid) != 0;
}

bool ProcessLedger::keepOnly(const std::set<ProcessIdentifier>& live) {
    const auto before = managed_.size();
    std::erase_if(managed_, [&](const auto& entry) { return !live.count(entry.first); });
    std::erase_if(ignored_, [&](ProcessIdentifier pid) { return !live.count(pid); });
    // Entries are only removed here, never added, so a different size is a sufficient sign of
    // change.
    return managed_.size() != before;
}

void ProcessLedger::saveSessions() {
    std::vector<PersistedManagedSession> sessions;
    for (const auto& [pid, configuration] : managed_) {
        const auto running = workspace_.runningApplication(pid);
        if (!running || running->isTerminated())
            continue;
        const auto bundleIdentifier = running->bundleIdentifier();
        const auto bundleURL = running->bundleURL();
        const auto launchDate = running->launchDate();
        // `restoreSessions` compares all three facts, so a session lacking one could never be
        // taken back. The entry is left out of the saved data but stays in the table.
        if (!bundleIdentifier || !bundleURL || !launchDate)
            continue;
        sessions.push_back({pid, *bundleIdentifier, canonicalBundlePath(*bundleURL),
                            configuration.timeZoneIdentifier, *launchDate,
                            configuration.usesCompatibilityMode,
                            configuration.compatibilityReportToken});
    }
    // With no sessions the key is removed, so the next `restoreSessions` finds no data and returns
    // false.
    if (sessions.empty())
        preferences_.remove(kSessionsKey);
    else
        preferences_.setData(kSessionsKey, encodeManagedSessions(sessions));
}

bool ProcessLedger::restoreSessions() {
    const auto data = preferences_.data(kSessionsKey);
    if (!data)
        return false;
    const auto sessions = decodeManagedSessions(*data);
    // Data that cannot be decoded is left as it is: neither the table nor the stored value is
    // touched.
    if (!sessions)
        return false;
    for (const auto& session : *sessions) {
        const auto running = workspace_.runningApplication(session.processIdentifier);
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
        // The difference counts in both directions, as the clock may have been moved either way.
        // Dates 0.4 seconds apart are accepted; exactly 1.0 is already too far.
        const double apart =
            std::fabs(std::chrono::duration<double>(*launchDate - session.launchDate).count());
        if (apart >= kLaunchDateTolerance)
            continue;
        // A session without a stored mode is taken back as one started without compatibility mode.
        managed_[session.processIdentifier] = ManagedProcessConfiguration{
            session.timeZoneIdentifier, session.usesCompatibilityMode.value_or(false),
            session.compatibilityReportToken};
    }
    // Writes the table back so that sessions refused above also leave the preferences. The result
    // is true even if none of them was taken back.
    saveSessions();
    return true;
}

TakeoverDecision decideTakeover(const TakeoverFacts& facts, const ProcessLedger& ledger) {
    using Action = TakeoverDecision::Action;
    if (!facts.serviceEnabled || !facts.interceptLaunches || facts.operationUnderWay)
        return {};
    // A notice about a process already dealt with ends here, even if other instances are still
    // undecided; those are left to a pass without a notice.
    if (facts.launched && (ledger.isManaged(*facts.launched) || ledger.isIgnored(*facts.launched)))
        return {};
    std::vector<ProcessIdentifier> candidates;
    for (const auto pid : facts.instances)
        if (!ledger.isManaged(pid) && !ledger.isIgnored(pid))
            candidates.push_back(pid);
    if (candidates.empty())
        return {};
    // Counts all instances, not just the candidates: with 10 managed and 20 new there is one
    // candidate but two instances, so 20 is left alone and not quit.
    if (facts.instances.size() == 1) {
        if (facts.launched && facts.instances.front() != *facts.launched)
            return {};
        // The lone instance is also the lone candidate at this point, so looking up the first
        // candidate is enough.
        if (std::find(facts.awaited.begin(), facts.awaited.end(), candidates.front()) !=
            facts.awaited.end())
            return {Action::leaveAlone, std::move(candidates)};
        return {Action::takeOver, {}};
    }
    // Names the candidates alone; managed instances keep their place in the ledger. The decision
    // itself changes nothing, so the caller has to record these as ignored, or the next pass would
    // consider them again.
    return {Action::leaveAlone, std::move(candidates)};
}

} // namespace meridel
