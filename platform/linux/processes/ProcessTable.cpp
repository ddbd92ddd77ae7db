#include "processes/ProcessTable.h"

#include <algorithm>
#include <sys/stat.h>

#include "base/CanonicalPath.h"
#include "base/CompatibilityContract.h"
#include "desktop/SystemdScope.h"
#include "entries/ApplicationPrograms.h"
#include "entries/DesktopEntry.h"
#include "processes/ProcessClock.h"
#include "processes/StartRequests.h"
#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

ProcessTable::ProcessTable(ProcFs procFs, uid_t uid, PathProbe::Stat pathStat)
    : procFs_(std::move(procFs)), uid_(uid),
      rules_(
          uid_, lineage_,
          [this](const ProcessInfo& info) -> std::optional<fs::path> {
              const auto launched = launchedAs(info);
              return launched ? launched->bundleURL() : std::nullopt;
          },
          pathStat),
      learning_(
          procFs_, lineage_,
          [this](const ProcessInfo& info) { return rules_.installedOwner(info); },
          [this](LaunchLearning::Identity identity, const fs::path& application) {
              return rules_.adopt(identity, application);
          }) {
    // What bounds an instance is any application's program, managed or only installed: a file
    // manager's document opened in an editor is the editor's.
    lineage_->setClassifier([this](const ProcessInfo& info) { return ownerOf(info); });
}

ProcessTable::~ProcessTable() {
    // Handles may outlive the table: from now on they classify nothing.
    lineage_->setClassifier(nullptr);
}

void ProcessTable::setKnownBundles(const std::vector<fs::path>& bundles) {
    // What launches taught, for the applications known now, unless their entry has changed
    // since (then it is learned again).
    std::set<fs::path> locations;
    for (const auto& bundle : bundles)
        locations.insert(canonicalBundlePath(bundle));
    rules_.setKnownBundles(bundles, learning_.programsOf(locations));
    const std::lock_guard lock(mutex_);
    // Processes classified before may belong to a newly known bundle.
    std::erase_if(seen_, [](const auto& entry) { return !entry.second.handle; });
    forgotSeen_ = true;
}

void ProcessTable::setLearnedProgramsFile(const fs::path& file) {
    learning_.setFile(file);
    relearnKnownPrograms();
}

void ProcessTable::relearnKnownPrograms() {
    setKnownBundles(rules_.knownBundles());
}

std::shared_ptr<LinuxRunningApplication> ProcessTable::launchedAs(const ProcessInfo& info) {
    const std::lock_guard lock(mutex_);
    const auto launched = launched_.find(info.pid);
    if (launched == launched_.end())
        return nullptr;
    if (launched->second->startTicks() == info.stat.startTicks)
        return launched->second;
    launched_.erase(launched); // the id now belongs to a newer process
    return nullptr;
}

bool ProcessTable::isUndecided(const ProcessInfo& info) {
    return info.stat.hasNotExecuted() && isYoungProcess(info.stat.startTicks);
}

std::shared_ptr<LinuxRunningApplication> ProcessTable::examine(const ProcessInfo& info,
                                                               bool* undecided) {
    ProcessSnapshot look(procFs_, kept_);
    look.add(info);
    return examine(look, info, undecided);
}

std::shared_ptr<LinuxRunningApplication>
ProcessTable::examine(ProcessSnapshot& look, const ProcessInfo& info, bool* undecided) {
    if (undecided)
        *undecided = false;
    if (info.uid != uid_ || info.stat.isZombie())
        return nullptr;
    // Meridel itself, a bundle too, is no application it manages: left out, it costs no look
    // at whether it still runs at every reconciliation.
    if (info.pid == self_)
        return nullptr;
    if (auto launched = launchedAs(info)) {
        lineage_->record(info, launched->bundleURL());
        return launched;
    }
    if (isUndecided(info)) {
        // Its parent is already told; what it runs is not yet.
        lineage_->record(info, std::nullopt);
        if (undecided)
            *undecided = true;
        return nullptr;
    }
    auto programs = rules_.programs();
    bool unanswered = false;
    auto bundle = rules_.bundleOf(look, info, *programs, &unanswered);
    if (!bundle && !unanswered)
        if ((bundle = learning_.learnFromLaunch(look, info, &unanswered)))
            programs = rules_.programs();
    if (!bundle && !unanswered) {
        // Its parent at first sight, before its unit is weighed against other starts.
        lineage_->record(info, std::nullopt);
        bundle = rules_.unitApplication(look, info, *programs);
    }
    // A process of no managed application may still begin another installed application's
    // start, which no instance reaches through.
    lineage_->record(info, bundle ? bundle : rules_.installedOwner(info));
    if (!bundle) {
        if (undecided && unanswered)
            *undecided = true;
        return nullptr;
    }
    // A process running a program always has a command line. It reads empty in the middle of
    // an exec (the new program is in place, its arguments not yet) and while the process exits:
    // nothing can be told of it until it is looked at again.
    const auto& arguments = look.arguments(info.pid);
    if (arguments.empty()) {
        if (undecided)
            *undecided = true;
        return nullptr;
    }
    if (rules_.isHelper(look, info, *bundle, *programs))
        return nullptr;

    // The same process keeps its handle while it runs the same application's program.
    const auto existing = [&]() -> std::shared_ptr<LinuxRunningApplication> {
        const auto found = handles_.find(info.pid);
        if (found == handles_.end())
            return nullptr;
        auto handle = found->second.lock();
        return handle && handle->startTicks() == info.stat.startTicks &&
                       handle->bundleURL() == *bundle
                   ? handle
                   : nullptr;
    };
    {
        const std::lock_guard lock(mutex_);
        if (auto handle = existing())
            return handle;
    }
    auto made = std::make_shared<LinuxRunningApplication>(
        procFs_, LinuxRunningApplication::Details{
                     info.pid, info.stat.startTicks, rules_.identifierOf(*bundle), *bundle,
                     startTimeFromTicks(info.stat.startTicks),
                     ProcessRules::isFlatpak(*bundle, *programs), lineage_, arguments,
                     startFolder(look.workingFolder(info.pid),
                                 look.environmentValue(info.pid, "PWD"), arguments,
                                 [this](const fs::path& path) -> std::optional<bool> {
                                     const auto found = rules_.probe().identity(path);
                                     if (!found)
                                         return std::nullopt;
                                     return found->has_value();
                                 }),
                     LinuxRunningApplication::displayOf(procFs_, info.pid)});
    // Another thread may have made one meanwhile: the first one made stays the process's.
    const std::lock_guard lock(mutex_);
    if (auto handle = existing())
        return handle;
    handles_[info.pid] = made;
    return made;
}

std::shared_ptr<LinuxRunningApplication>
ProcessTable::recordLaunch(pid_t pid, const fs::path& bundle,
                           const std::optional<std::string>& marker) {
    // The start time stays the same through the exec, so it identifies the process already.
    const auto processStat = procFs_.stat(pid);
    if (!processStat)
        return nullptr;
    const fs::path location = canonicalBundlePath(bundle);
    if (processStat->isZombie()) {
        // Ended already: a handle of its own, for how it ended, that no scan will find.
        auto ended = std::make_shared<LinuxRunningApplication>(
            procFs_, LinuxRunningApplication::Details{pid, processStat->startTicks,
                                                      rules_.identifierOf(location), location,
                                                      startTimeFromTicks(processStat->startTicks)});
        ended->markTerminated();
        return ended;
    }
    auto made = std::make_shared<LinuxRunningApplication>(
        procFs_, LinuxRunningApplication::Details{
                     pid, processStat->startTicks, rules_.identifierOf(location), location,
                     startTimeFromTicks(processStat->startTicks),
                     ProcessRules::isFlatpak(location, *rules_.programs()), lineage_});
    ProcessInfo launched;
    launched.pid = pid;
    launched.stat = *processStat;
    launched.stat.parent = ::getpid();
    lineage_->record(launched, location);
    const std::lock_guard lock(mutex_);
    auto& slot = handles_[pid];
    auto handle = slot.lock();
    if (!handle || handle->startTicks() != processStat->startTicks ||
        handle->bundleURL() != location) {
        handle = std::move(made);
        slot = handle;
    }
    launched_[pid] = handle;
    seen_[pid] = Seen{processStat->startTicks, handle, false};
    if (marker && !marker->empty())
        learning_.launched(*marker, location, pid, processStat->startTicks);
    return handle;
}

bool ProcessTable::isOwnLaunch(const LinuxRunningApplication& process) const {
    const std::lock_guard lock(mutex_);
    const auto found = launched_.find(process.processIdentifier());
    return found != launched_.end() && found->second.get() == &process;
}

std::optional<fs::path> ProcessTable::ownerOf(const ProcessInfo& info) {
    ProcessSnapshot look(procFs_, kept_);
    look.add(info);
    if (auto known = rules_.applicationOf(look, info, *rules_.programs()))
        return known;
    return rules_.installedOwner(info);
}

std::shared_ptr<LinuxRunningApplication> ProcessTable::find(pid_t pid) {
    const auto info = procFs_.read(pid, false);
    return info ? examine(*info) : nullptr;
}

std::vector<std::shared_ptr<LinuxRunningApplication>> ProcessTable::scan() {
    // Read before the list, so that a process created meanwhile makes the next scan a full one.
    const auto newest = procFs_.newestProcessId();
    std::map<pid_t, Seen> seen;
    bool reexamine = false;
    {
        const std::lock_guard lock(mutex_);
        seen.swap(seen_);
        reexamine = std::exchange(forgotSeen_, false);
    }
    const bool created = !newest || newest != newestAtLastScan_;
    newestAtLastScan_ = newest;
    if (!created && !reexamine && !hasWorkLeft(seen))
        return quietScan(std::move(seen));

    // One look for the whole scan: what one process's rules read of its ancestors and its unit
    // is read once for all.
    ProcessSnapshot look(procFs_, kept_);
    const std::vector<pid_t> ids = look.processIds();
    std::vector<std::shared_ptr<LinuxRunningApplication>> found;
    std::map<pid_t, Seen> next;
    for (const pid_t pid : ids) {
        const auto previous = seen.find(pid);
        if (previous != seen.end()) {
            const Seen& entry = previous->second;
            if (entry.handle && !entry.handle->isTerminated()) {
                found.push_back(entry.handle);
                next.emplace(pid, entry);
                continue;
            }
            if (!entry.handle && !entry.undecided && !isYoungProcess(entry.startTicks)) {
                next.emplace(pid, entry);
                continue;
            }
        }
        // New (or young, or a terminated handle's id taken by a newer process): examine it. A
        // young process of the user's seen before is the user's still, unless its id now belongs
        // to another process; the owner of any other is read first, and nothing else of another
        // user's process.
        bool foreign = false;
        const ProcessInfo* info = nullptr;
        if (previous != seen.end() && previous->second.startTicks != 0) {
            info = look.readSeen(pid, uid_, previous->second.startTicks, &foreign);
        } else if (const auto owner = procFs_.owner(pid)) {
            foreign = *owner != uid_;
            if (!foreign)
                info = look.read(pid, owner);
        }
        if (foreign) {
            next.emplace(pid, Seen{0, nullptr, false});
            continue;
        }
        if (!info)
            continue;
        bool undecided = false;
        auto handle = examine(look, *info, &undecided);
        if (handle)
            found.push_back(handle);
        next.emplace(pid, Seen{info->stat.startTicks, std::move(handle), undecided});
    }

    sortByStart(found);
    settleLaunches(next, ids);
    return found;
}

bool ProcessTable::hasWorkLeft(const std::map<pid_t, Seen>& seen) {
    const auto now = ticksSinceBoot();
    return std::any_of(seen.begin(), seen.end(), [now](const auto& entry) {
        const Seen& known = entry.second;
        return !known.handle && (known.undecided || isYoungProcess(known.startTicks, now));
    });
}

std::vector<std::shared_ptr<LinuxRunningApplication>>
ProcessTable::quietScan(std::map<pid_t, Seen> seen) {
    // No process was created since the last scan, and none it saw still had its exec to make:
    // what it found still runs, less what ended since. Listing /proc, the bulk of a scan, is
    // skipped. The ids of processes that ended meanwhile stay in the table until the next full
    // scan, which comes with the next new process; until then no process can take their ids.
    std::vector<std::shared_ptr<LinuxRunningApplication>> found;
    for (const auto& [pid, known] : seen)
        if (known.handle && !known.handle->isTerminated())
            found.push_back(known.handle);
    sortByStart(found);
    // The ids are the last listing's, so nothing is forgotten for being gone from them.
    settleLaunches(seen, std::nullopt);
    return found;
}

void ProcessTable::sortByStart(std::vector<std::shared_ptr<LinuxRunningApplication>>& handles) {
    std::sort(handles.begin(), handles.end(), [](const auto& a, const auto& b) {
        if (a->startTicks() != b->startTicks())
            return a->startTicks() < b->startTicks();
        return a->processIdentifier() < b->processIdentifier();
    });
}

void ProcessTable::settleLaunches(std::map<pid_t, Seen>& next,
                                  const std::optional<std::vector<pid_t>>& ids) {
    // Launches end with their process; one recorded while this scan ran is kept. Whether a
    // launch still runs, and what it runs, is read from /proc before the lock is taken.
    std::vector<std::shared_ptr<LinuxRunningApplication>> launches;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [pid, launched] : launched_)
            launches.push_back(launched);
    }
    std::set<const LinuxRunningApplication*> ended;
    std::erase_if(launches, [&](const auto& launched) {
        if (!launched->isTerminated())
            return false;
        ended.insert(launched.get());
        return true;
    });
    learning_.learnExecTargets(launches);
    const std::lock_guard lock(mutex_);
    std::erase_if(launched_, [&](const auto& entry) { return ended.count(entry.second.get()); });
    for (const auto& [pid, launched] : launched_)
        next[pid] = Seen{launched->startTicks(), launched, false};
    seen_ = std::move(next);
    std::erase_if(handles_, [](const auto& entry) { return entry.second.expired(); });
    if (!ids)
        return;
    rules_.forgetEnded(*ids);
    learning_.forgetEnded(*ids);
    forgetEnded(*ids);
}

void ProcessTable::forgetEnded(const std::vector<pid_t>& running) {
    kept_->forgetEnded(running);
    lineage_->prune(running);
}

} // namespace meridel::linux_platform
