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

std::optional<fs::path> bundleContaining(const fs::path& file) {
    if (!file.is_absolute())
        return std::nullopt;
    for (fs::path folder = file.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        if (folder.filename() != "MacOS")
            continue;
        const fs::path contents = folder.parent_path();
        if (contents.filename() != "Contents")
            continue;
        const fs::path bundle = contents.parent_path();
        if (hasApplicationExtension(bundle))
            return bundle;
    }
    return std::nullopt;
}

ProcessTable::ProcessTable(ProcFs procFs, uid_t uid, PathProbe::Stat pathStat)
    : procFs_(std::move(procFs)), uid_(uid), probe_(std::chrono::milliseconds(250), pathStat),
      learning_(procFs_, lineage_, [this](const ProcessInfo& info) { return installedOwner(info); },
                [this](LaunchLearning::Identity identity, const fs::path& application) {
                    return adopt(identity, application);
                }) {
    // What bounds an instance is any application's program, managed or only installed: a file
    // manager's document opened in an editor is the editor's.
    lineage_->setClassifier([this](const ProcessInfo& info) { return ownerOf(info); });
}

ProcessTable::~ProcessTable() {
    // Handles may outlive the table: from now on they classify nothing.
    lineage_->setClassifier(nullptr);
}

std::shared_ptr<const ProcessTable::Programs> ProcessTable::programs() const {
    const std::lock_guard lock(mutex_);
    return programs_;
}

void ProcessTable::setKnownBundles(const std::vector<fs::path>& bundles) {
    auto programs = std::make_shared<Programs>();
    auto& executables = programs->executables;
    auto& signalled = programs->signalled;
    for (const auto& bundle : bundles) {
        const auto signals = applicationSignals(bundle);
        const fs::path location = canonicalBundlePath(bundle);
        for (const auto& program : signals.programs) {
            struct stat status {};
            if (::stat(program.c_str(), &status) == 0)
                executables.emplace(std::pair{status.st_dev, status.st_ino}, location);
        }
        if (signals.flatpakId)
            signalled.flatpaks.emplace(*signals.flatpakId, location);
        if (signals.snapName)
            signalled.snaps.emplace(*signals.snapName, location);
        if (signals.runtimeStart) {
            struct stat status {};
            if (::stat(signals.runtimeStart->runtime.c_str(), &status) == 0)
                signalled.runtimeStarts[{status.st_dev, status.st_ino}].emplace_back(
                    signals.runtimeStart->main, location);
        }
        if (signals.appImage) {
            signalled.appImages.emplace(signals.appImage->string(), location);
            struct stat status {};
            if (::stat(signals.appImage->c_str(), &status) == 0)
                signalled.appImageFiles.emplace(status.st_dev, status.st_ino);
        }
        if (isDesktopEntryPath(bundle))
            programs->desktopIds.emplace(desktopFileIdentifier(bundle, desktopDataFolders()),
                                         location);
    }
    // What launches taught, for the applications known now, unless their entry has changed
    // since (then it is learned again); a program read anew, as an upgrade replaces its file.
    std::set<fs::path> locations;
    for (const auto& bundle : bundles)
        locations.insert(canonicalBundlePath(bundle));
    for (const auto& program : learning_.programsOf(locations)) {
        struct stat status {};
        if (::stat(program.program.c_str(), &status) == 0)
            executables.emplace(std::pair{status.st_dev, status.st_ino}, program.application);
    }
    {
        const std::lock_guard lock(mutex_);
        knownBundles_ = bundles;
        programs_ = std::move(programs);
        // Processes classified before may belong to a newly known bundle.
        std::erase_if(seen_, [](const auto& entry) { return !entry.second.handle; });
        forgotSeen_ = true;
    }
}

void ProcessTable::setLearnedProgramsFile(const fs::path& file) {
    learning_.setFile(file);
    relearnKnownPrograms();
}

bool ProcessTable::adopt(LaunchLearning::Identity identity, const fs::path& application) {
    const std::lock_guard lock(mutex_);
    if (programs_->executables.count(identity))
        return false;
    auto programs = std::make_shared<Programs>(*programs_);
    programs->executables.emplace(identity, application);
    programs_ = std::move(programs);
    return true;
}

void ProcessTable::relearnKnownPrograms() {
    std::vector<fs::path> bundles;
    {
        const std::lock_guard lock(mutex_);
        bundles = knownBundles_;
    }
    setKnownBundles(bundles);
}

std::optional<fs::path> ProcessTable::signalledApplication(ProcessSnapshot& look,
                                                           const ProcessInfo& info,
                                                           const Signalled& signalled,
                                                           bool* unanswered) const {
    if (!signalled.flatpaks.empty())
        if (const auto id = look.flatpakApplication(info.pid)) {
            const auto found = signalled.flatpaks.find(*id);
            return found == signalled.flatpaks.end() ? std::nullopt : std::optional(found->second);
        }
    if (!signalled.snaps.empty())
        if (const auto name = look.environmentValue(info.pid, "SNAP_INSTANCE_NAME")) {
            const auto found = signalled.snaps.find(*name);
            if (found != signalled.snaps.end())
                return found->second;
        }
    if (!signalled.appImages.empty())
        if (const auto image = look.environmentValue(info.pid, "APPIMAGE")) {
            if (const auto found = signalled.appImages.find(*image);
                found != signalled.appImages.end())
                return found->second;
            // Named through a link: resolved where the process says, which may be a hung mount.
            const auto resolved = probe_.weaklyCanonical(*image);
            if (!resolved && unanswered)
                *unanswered = true;
            if (const auto found = signalled.appImages.find(resolved.value_or(*image).string());
                found != signalled.appImages.end())
                return found->second;
        }
    return std::nullopt;
}

std::optional<fs::path> ProcessTable::bundleOf(ProcessSnapshot& look, const ProcessInfo& info,
                                               const Programs& programs, bool* unanswered) const {
    if (!info.executable)
        return std::nullopt;
    if (auto bundle = bundleContaining(*info.executable))
        return bundle;
    const auto& executables = programs.executables;
    const auto known = executables.find({info.executableDevice, info.executableInode});
    if (known != executables.end() && info.executableInode != 0)
        return known->second;
    // A shared runtime is an application's only when it runs that application's main argument:
    // another program of the same runtime is never its.
    const auto& runtimeStarts = programs.signalled.runtimeStarts;
    if (const auto runtime = runtimeStarts.find({info.executableDevice, info.executableInode});
        runtime != runtimeStarts.end() && info.executableInode != 0) {
        const auto main = runtimeMainArgument(
            look.arguments(info.pid), look.workingFolder(info.pid).value_or(fs::path()));
        for (const auto& [known, location] : runtime->second)
            if (main == known)
                return location;
    }
    // Sandboxed and packed programs: Flatpak, Snap and AppImage say whose they are.
    if (auto signalled = signalledApplication(look, info, programs.signalled, unanswered))
        return signalled;
    // A script of a bundle: the interpreter's first argument lies inside the bundle. The kernel
    // names a process started through a "#!" line after the script, not the interpreter, so the
    // command line is read only for processes whose name differs from their program's.
    const std::string program = info.executable->filename().string().substr(0, 15);
    if (info.stat.name == program && info.arguments.empty())
        return std::nullopt;
    const auto& arguments = look.arguments(info.pid);
    if (arguments.size() < 2)
        return std::nullopt;
    if (auto bundle = bundleContaining(arguments[1]))
        return bundle;
    // A known application's script (a desktop entry's wrapper script, as /usr/bin/chromium is).
    if (fs::path(arguments[1]).is_absolute()) {
        const auto identity = probe_.identity(arguments[1]);
        if (!identity && unanswered)
            *unanswered = true;
        if (identity && *identity)
            if (const auto script = executables.find(**identity); script != executables.end())
                return script->second;
    }
    return std::nullopt;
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

std::optional<fs::path> ProcessTable::applicationOf(ProcessSnapshot& look, const ProcessInfo& info,
                                                    const Programs& programs) {
    if (const auto launched = launchedAs(info))
        return launched->bundleURL();
    if (auto bundle = bundleOf(look, info, programs))
        return bundle;
    return unitApplication(look, info, programs);
}

std::optional<fs::path> ProcessTable::unitApplication(ProcessSnapshot& look,
                                                      const ProcessInfo& info,
                                                      const Programs& programs) {
    if (programs.desktopIds.empty())
        return std::nullopt;
    const auto scope = look.desktopUnit(info.pid);
    if (!scope)
        return std::nullopt;
    const auto found = programs.desktopIds.find(scope->applicationId);
    if (found == programs.desktopIds.end())
        return std::nullopt;
    // What the application opened through xdg-open, or started of another application, may
    // share its unit where the desktop made no unit of its own for it.
    if (isLaunchIntermediary(info))
        return std::nullopt;
    if (const auto owner = installedOwner(info); owner && *owner != found->second)
        return std::nullopt;
    if (lineage_->descendsThroughAnotherStart(info.pid, info.stat.startTicks, found->second))
        return std::nullopt;
    return found->second;
}

std::optional<ProcessInfo> ProcessTable::unitInstanceBefore(ProcessSnapshot& look,
                                                            const ProcessInfo& info,
                                                            const fs::path& bundle,
                                                            const Programs& programs) {
    const auto unit = look.desktopUnit(info.pid);
    if (!unit)
        return std::nullopt;
    std::optional<ProcessInfo> oldest;
    for (const pid_t pid : look.processIds()) {
        if (pid == info.pid)
            continue;
        const ProcessStat* stat = look.stat(pid);
        if (!stat || stat->isZombie() ||
            std::pair{stat->startTicks, pid} > std::pair{info.stat.startTicks, info.pid} ||
            (oldest && stat->startTicks >= oldest->stat.startTicks))
            continue;
        const auto otherUnit = look.desktopUnit(pid);
        if (!otherUnit || otherUnit->unit != unit->unit)
            continue;
        const ProcessInfo* other = look.read(pid);
        if (other && other->uid == uid_ && applicationOf(look, *other, programs) == bundle)
            oldest = *other;
    }
    return oldest;
}

bool ProcessTable::isHelper(ProcessSnapshot& look, const ProcessInfo& info,
                            const fs::path& bundle, const Programs& programs) {
    // Once a helper, a helper for as long as it runs the same program: re-parented when the
    // process that started it ended, it is still no instance of its own. Unless it runs another
    // program than the process that started it, which has ended: that was a launcher, and the
    // program it left running carries the instance on.
    const std::pair program{info.executableDevice, info.executableInode};
    std::optional<HelperMark> known;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = helpers_.find(info.pid); found != helpers_.end())
            known = found->second;
    }
    if (known) {
        const auto carriesOn = [&] {
            if (!known->starter || known->starterProgram == program)
                return false;
            const ProcessStat* starter = look.stat(known->starter->first);
            return !starter || starter->isZombie() || starter->startTicks != known->starter->second;
        };
        if (known->startTicks == info.stat.startTicks && known->program == program && !carriesOn())
            return true;
        const std::lock_guard lock(mutex_);
        helpers_.erase(info.pid);
    }
    HelperMark mark{info.stat.startTicks, program, std::nullopt, {}};
    const bool helper = isHelperProcess(look, info, bundle, programs, &mark);
    if (helper) {
        const std::lock_guard lock(mutex_);
        helpers_[info.pid] = mark;
    }
    return helper;
}

std::vector<pid_t> ProcessTable::helpersStartedByOthers() const {
    std::vector<pid_t> found;
    const std::lock_guard lock(mutex_);
    for (const auto& [pid, mark] : helpers_)
        if (mark.starter && mark.starterProgram != mark.program)
            found.push_back(pid);
    return found;
}

bool ProcessTable::isHelperProcess(ProcessSnapshot& look, const ProcessInfo& info,
                                   const fs::path& bundle, const Programs& programs,
                                   HelperMark* mark) {
    const auto& arguments = look.arguments(info.pid);
    // Browsers and Electron programs mark their helpers, which keep the mark when re-parented.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].starts_with("--type=") || arguments[i] == "-contentproc")
            return true;
    // An AppImage's runtime forks a child that serves its FUSE mount and never execs; Flatpak
    // runs a D-Bus proxy in the application's sandbox.
    if (info.stat.hasNotExecuted() &&
        programs.signalled.appImageFiles.count({info.executableDevice, info.executableInode}) > 0)
        return true;
    if (info.executable && info.executable->filename() == "xdg-dbus-proxy")
        return true;
    // Any other process started by a process of the same application.
    constexpr int kMostAncestors = 64;
    pid_t parent = info.stat.parent;
    for (int depth = 0; depth < kMostAncestors && parent > 1; ++depth) {
        const ProcessInfo* ancestor = look.read(parent);
        if (!ancestor || ancestor->uid != uid_)
            break;
        if (applicationOf(look, *ancestor, programs) == bundle) {
            mark->starter = std::pair{ancestor->pid, ancestor->stat.startTicks};
            mark->starterProgram = {ancestor->executableDevice, ancestor->executableInode};
            return true;
        }
        parent = ancestor->stat.parent;
    }
    // One start from the desktop is one unit, one instance: a process that started after
    // another of the application's in the same unit (a program a launcher started detached, now
    // re-parented away from it) belongs to that one.
    if (!programs.desktopIds.empty())
        if (const auto first = unitInstanceBefore(look, info, bundle, programs)) {
            mark->starter = std::pair{first->pid, first->stat.startTicks};
            mark->starterProgram = {first->executableDevice, first->executableInode};
            return true;
        }
    return false;
}

std::optional<std::string> ProcessTable::identifierOf(const fs::path& bundle) {
    if (isDesktopEntryPath(bundle))
        return desktopFileIdentifier(bundle, desktopDataFolders());
    std::error_code error;
    const auto modified = fs::last_write_time(bundle / "Contents" / "Info.plist", error);
    if (error)
        return std::nullopt;
    {
        const std::lock_guard lock(mutex_);
        const auto cached = infoCache_.find(bundle);
        if (cached != infoCache_.end() && cached->second.modified == modified)
            return cached->second.identifier;
    }
    std::optional<std::string> identifier;
    if (const auto opened = ApplicationBundle::open(bundle, {}))
        identifier = opened->bundleIdentifier();
    if (identifier && identifier->empty())
        identifier.reset();
    const std::lock_guard lock(mutex_);
    infoCache_[bundle] = CachedInfo{modified, identifier};
    return identifier;
}

bool ProcessTable::isFlatpak(const fs::path& bundle, const Programs& programs) {
    const auto& flatpaks = programs.signalled.flatpaks;
    return std::any_of(flatpaks.begin(), flatpaks.end(),
                       [&](const auto& flatpak) { return flatpak.second == bundle; });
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
    auto programs = this->programs();
    bool unanswered = false;
    auto bundle = bundleOf(look, info, *programs, &unanswered);
    if (!bundle && !unanswered)
        if ((bundle = learning_.learnFromLaunch(look, info, &unanswered)))
            programs = this->programs();
    if (!bundle && !unanswered) {
        // Its parent at first sight, before its unit is weighed against other starts.
        lineage_->record(info, std::nullopt);
        bundle = unitApplication(look, info, *programs);
    }
    // A process of no managed application may still begin another installed application's
    // start, which no instance reaches through.
    lineage_->record(info, bundle ? bundle : installedOwner(info));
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
    if (isHelper(look, info, *bundle, *programs))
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
                     info.pid, info.stat.startTicks, identifierOf(*bundle), *bundle,
                     startTimeFromTicks(info.stat.startTicks), isFlatpak(*bundle, *programs),
                     lineage_, arguments,
                     startFolder(look.workingFolder(info.pid), look.environmentValue(info.pid, "PWD"),
                                 arguments,
                                 [this](const fs::path& path) -> std::optional<bool> {
                                     const auto found = probe_.identity(path);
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
                                                      identifierOf(location), location,
                                                      startTimeFromTicks(processStat->startTicks)});
        ended->markTerminated();
        return ended;
    }
    auto made = std::make_shared<LinuxRunningApplication>(
        procFs_,
        LinuxRunningApplication::Details{pid, processStat->startTicks, identifierOf(location),
                                         location, startTimeFromTicks(processStat->startTicks),
                                         isFlatpak(location, *programs()), lineage_});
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

std::optional<fs::path> ProcessTable::installedOwner(const ProcessInfo& info) {
    if (!info.executable || info.executableInode == 0)
        return std::nullopt;
    return installedOwners_.ownerOf({info.executableDevice, info.executableInode});
}

std::optional<fs::path> ProcessTable::ownerOf(const ProcessInfo& info) {
    ProcessSnapshot look(procFs_, kept_);
    look.add(info);
    if (auto known = applicationOf(look, info, *programs()))
        return known;
    return installedOwner(info);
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
        const bool oursBefore = previous != seen.end() && previous->second.startTicks != 0;
        const auto owner = oursBefore ? std::optional(uid_) : procFs_.owner(pid);
        if (!owner)
            continue;
        if (*owner != uid_) {
            next.emplace(pid, Seen{0, nullptr, false});
            continue;
        }
        const ProcessInfo* info = look.read(pid, owner);
        if (!info)
            continue;
        if (oursBefore && info->stat.startTicks != previous->second.startTicks) {
            const auto newOwner = procFs_.owner(pid);
            if (!newOwner)
                continue;
            if (*newOwner != uid_) {
                next.emplace(pid, Seen{0, nullptr, false});
                continue;
            }
        }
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
    std::erase_if(helpers_, [&](const auto& entry) {
        return !std::binary_search(ids->begin(), ids->end(), entry.first);
    });
    learning_.forgetEnded(*ids);
    kept_->forgetEnded(*ids);
    lineage_->prune(*ids);
}

} // namespace meridel::linux_platform
