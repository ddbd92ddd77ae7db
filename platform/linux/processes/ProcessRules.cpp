#include "processes/ProcessRules.h"

#include <algorithm>
#include <sys/stat.h>

#include "base/CanonicalPath.h"
#include "desktop/OwnBundle.h"
#include "entries/ApplicationPrograms.h"
#include "entries/DesktopEntry.h"
#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

// Climbs the path's own folders. For /Apps/X.app/Contents/MacOS/bin/tool it starts at bin, finds
// nothing, goes up to MacOS, sees Contents and X.app above it and returns /Apps/X.app. A MacOS
// folder elsewhere does not stop the climb.
std::optional<fs::path> bundleContaining(const fs::path& file) {
    if (!file.is_absolute())
        return std::nullopt;
    // The parent of "/" is "/" itself, so the climb has to stop once no relative part is left, or
    // it would not end.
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

ProcessRules::ProcessRules(uid_t uid, std::shared_ptr<const Lineage> lineage,
                           LaunchedApplication launched, PathProbe::Stat pathStat)
    : uid_(uid), lineage_(std::move(lineage)), launched_(std::move(launched)),
      probe_(std::chrono::milliseconds(250), pathStat) {}

std::vector<fs::path> ProcessRules::knownBundles() const {
    const std::lock_guard lock(mutex_);
    return knownBundles_;
}

// Marks are dropped by looking each id up with a binary search, so `running` must be in ascending
// order; in another order marks of live helpers would be lost. A re-parented helper without its
// mark is judged afresh and may then pass for an instance.
void ProcessRules::forgetEnded(const std::vector<pid_t>& running) {
    const std::lock_guard lock(mutex_);
    std::erase_if(helpers_, [&](const auto& entry) {
        return !std::binary_search(running.begin(), running.end(), entry.first);
    });
}

// The shared pointer keeps this table alive for its holder even after a newer one is published.
std::shared_ptr<const ProcessRules::Programs> ProcessRules::programs() const {
    const std::lock_guard lock(mutex_);
    return programs_;
}

void ProcessRules::setKnownBundles(const std::vector<fs::path>& bundles,
                                   const std::vector<LearnedProgram>& learned) {
    auto programs = std::make_shared<Programs>();
    auto& executables = programs->executables;
    auto& signalled = programs->signalled;
    for (const auto& bundle : bundles) {
        const auto signals = applicationSignals(bundle);
        const fs::path location = canonicalBundlePath(bundle);
        for (const auto& program : signals.programs) {
            struct stat status {};
            if (::stat(program.c_str(), &status) != 0)
                continue;
            const std::pair identity{status.st_dev, status.st_ino};
            auto& sharers = programs->sharedExecutables[identity];
            if (std::find(sharers.begin(), sharers.end(), location) == sharers.end())
                sharers.push_back(location);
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
    // A program one application names is that application's; one several name is shared.
    for (auto it = programs->sharedExecutables.begin(); it != programs->sharedExecutables.end();) {
        if (it->second.size() > 1) {
            ++it;
            continue;
        }
        executables.emplace(it->first, it->second.front());
        it = programs->sharedExecutables.erase(it);
    }
    // What launches taught, read anew, as an upgrade replaces a program's file.
    for (const auto& program : learned) {
        struct stat status {};
        if (::stat(program.program.c_str(), &status) == 0 &&
            !programs->sharedExecutables.count({status.st_dev, status.st_ino}))
            executables.emplace(std::pair{status.st_dev, status.st_ino}, program.application);
    }
    {
        const std::lock_guard lock(mutex_);
        knownBundles_ = bundles;
        programs_ = std::move(programs);
    }
}

bool ProcessRules::adopt(LaunchLearning::Identity identity, const fs::path& application) {
    const std::lock_guard lock(mutex_);
    if (programs_->executables.count(identity) || programs_->sharedExecutables.count(identity))
        return false;
    auto programs = std::make_shared<Programs>(*programs_);
    programs->executables.emplace(identity, application);
    programs_ = std::move(programs);
    return true;
}

std::optional<fs::path> ProcessRules::signalledApplication(ProcessSnapshot& look,
                                                           const ProcessInfo& info,
                                                           const Signalled& signalled,
                                                           bool* unanswered) const {
    // Each kind is asked about only when an application of that kind is known, which saves reading
    // the process's sandbox or environment otherwise.
    if (!signalled.flatpaks.empty())
        if (const auto id = look.flatpakApplication(info.pid)) {
            const auto found = signalled.flatpaks.find(*id);
            // A Flatpak id settles the question: an unknown one gives no application, and the
            // environment is not consulted. An unknown Snap name, by contrast, goes on to the
            // AppImage test.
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
            // Without an answer the lookup below repeats the name as given, which has just missed.
            // The result is then none, and the flag tells the caller that this is not final.
            if (!resolved && unanswered)
                *unanswered = true;
            if (const auto found = signalled.appImages.find(resolved.value_or(*image).string());
                found != signalled.appImages.end())
                return found->second;
        }
    return std::nullopt;
}

std::optional<fs::path> ProcessRules::bundleOf(ProcessSnapshot& look, const ProcessInfo& info,
                                               const Programs& programs, bool* unanswered) const {
    if (!info.executable)
        return std::nullopt;
    if (auto bundle = bundleContaining(*info.executable))
        return bundle;
    const auto& executables = programs.executables;
    const auto known = executables.find({info.executableDevice, info.executableInode});
    if (known != executables.end() && info.executableInode != 0)
        return known->second;
    if (const auto shared =
            programs.sharedExecutables.find({info.executableDevice, info.executableInode});
        shared != programs.sharedExecutables.end() && info.executableInode != 0) {
        // Started from one of their entries, the entry says whose; else it is not proven the
        // one's more than the other's, and is left alone.
        const auto started = look.environmentValue(info.pid, "GIO_LAUNCHED_DESKTOP_FILE");
        if (!started || started->empty())
            return std::nullopt;
        // Compared as written: a path another process names is never followed (it may lead
        // to a hung mount); the desktop names entries where it found them.
        const fs::path entry = fs::path(*started).lexically_normal();
        for (const auto& location : shared->second)
            if (location == entry)
                return location;
        return std::nullopt;
    }
    // A shared runtime is an application's only when it runs that application's main argument:
    // another program of the same runtime is never its.
    const auto& runtimeStarts = programs.signalled.runtimeStarts;
    if (const auto runtime = runtimeStarts.find({info.executableDevice, info.executableInode});
        runtime != runtimeStarts.end() && info.executableInode != 0) {
        const auto main = runtimeMainArgument(look.arguments(info.pid),
                                              look.workingFolder(info.pid).value_or(fs::path()));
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

// A launch record comes first, so it overrules what the program or the unit would say. bundleOf
// gets no `unanswered` here, so a path question without an answer counts as no match and the unit
// is asked next.
std::optional<fs::path> ProcessRules::applicationOf(ProcessSnapshot& look, const ProcessInfo& info,
                                                    const Programs& programs) {
    if (auto launched = launched_(info))
        return launched;
    if (auto bundle = bundleOf(look, info, programs))
        return bundle;
    return unitApplication(look, info, programs);
}

std::optional<fs::path> ProcessRules::unitApplication(ProcessSnapshot& look,
                                                      const ProcessInfo& info,
                                                      const Programs& programs) {
    if (programs.desktopIds.empty())
        return std::nullopt;
    // Meridel is no application's: what a routed entry runs (its command line, and Meridel
    // itself when that starts it in the tray) is started in the application's desktop unit.
    if (ownProgramOf(info.executableDevice, info.executableInode) != OwnProgram::none)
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

// The cheap tests on start time come first; units, and then applications, are looked up only for
// processes that pass them.
std::optional<ProcessInfo> ProcessRules::unitInstanceBefore(ProcessSnapshot& look,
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
        // Start time orders the processes, as ids wrap around, and the id breaks ties. With ids 40
        // and 41 both started at tick 500, 41 finds 40 before it but 40 does not find 41. Compared
        // by time alone, each would take the other as first and neither would be an instance.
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

bool ProcessRules::isHelper(ProcessSnapshot& look, const ProcessInfo& info, const fs::path& bundle,
                            const Programs& programs) {
    // Once a helper, a helper for as long as it runs the same program: re-parented when the
    // process that started it ended, it is still no instance of its own. Unless it runs another
    // program than the process that started it, which has ended: that was a launcher, and the
    // program it left running carries the instance on.
    const std::pair program{info.executableDevice, info.executableInode};
    // The mark is copied out so that the lock is free again before the starter is looked up in
    // /proc.
    std::optional<HelperMark> known;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = helpers_.find(info.pid); found != helpers_.end())
            known = found->second;
    }
    if (known) {
        // Say 100 runs program A and started 120, which runs B. Once 100 is gone, a zombie, or its
        // id belongs to a process with another start time, 120 stops being a helper by its mark
        // and is judged afresh. Had both run A, the mark would hold. Marks without a starter, as
        // from a --type= argument, hold too.
        const auto carriesOn = [&] {
            if (!known->starter || known->starterProgram == program)
                return false;
            const ProcessStat* starter = look.stat(known->starter->first);
            return !starter || starter->isZombie() || starter->startTicks != known->starter->second;
        };
        // The start time guards against a reused id, the program against an exec since the mark
        // was made.
        if (known->startTicks == info.stat.startTicks && known->program == program && !carriesOn())
            return true;
        const std::lock_guard lock(mutex_);
        // The old mark goes before the new judgement, since a process now found to be an instance
        // gets no mark to replace it.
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

// These are the marks that can lapse when their starter ends, by the test in isHelper; a helper
// running its starter's program keeps its mark.
std::vector<pid_t> ProcessRules::helpersStartedByOthers() const {
    std::vector<pid_t> found;
    const std::lock_guard lock(mutex_);
    for (const auto& [pid, mark] : helpers_)
        if (mark.starter && mark.starterProgram != mark.program)
            found.push_back(pid);
    return found;
}

// Asks first about the process itself, then its ancestors, then its unit. Only the last two fill
// in the mark's starter, so a helper known by its own arguments or program stays one whatever
// becomes of its parent.
bool ProcessRules::isHelperProcess(ProcessSnapshot& look, const ProcessInfo& info,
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
    // The walk ends at init, at another user's process or at one that can no longer be read, and
    // the cap bounds it whatever parent ids are read. Unrelated processes between are passed over:
    // if 200 is the application, 210 a shell it started and 220 the process in question, 210 does
    // not match but 200 does.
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
            // The starter here need not be a parent, just the unit's oldest process of the
            // application. When it ends, isHelper treats it like one, so a program left running by
            // a launcher can become the instance.
            mark->starter = std::pair{first->pid, first->stat.startTicks};
            mark->starterProgram = {first->executableDevice, first->executableInode};
            return true;
        }
    return false;
}

std::optional<std::string> ProcessRules::identifierOf(const fs::path& bundle) {
    if (isDesktopEntryPath(bundle))
        return desktopFileIdentifier(bundle, desktopDataFolders());
    std::error_code error;
    // The time is read before the bundle is opened: if the file changes in between, the cache
    // holds the older time and the next call reads again.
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
    // An empty identifier is stored as none, and none is cached as well, so a bundle without an
    // identifier is not opened again until its Info.plist changes.
    if (identifier && identifier->empty())
        identifier.reset();
    // The lock was free while the bundle was opened, so two threads may both have read it; the
    // later one simply replaces the entry.
    const std::lock_guard lock(mutex_);
    infoCache_[bundle] = CachedInfo{modified, identifier};
    return identifier;
}

bool ProcessRules::isFlatpak(const fs::path& bundle, const Programs& programs) {
    const auto& flatpaks = programs.signalled.flatpaks;
    // The map is keyed by Flatpak id, so finding an application means going through its values.
    return std::any_of(flatpaks.begin(), flatpaks.end(),
                       [&](const auto& flatpak) { return flatpak.second == bundle; });
}

std::optional<fs::path> ProcessRules::installedOwner(const ProcessInfo& info) {
    if (!info.executable || info.executableInode == 0)
        return std::nullopt;
    return installedOwners_.ownerOf({info.executableDevice, info.executableInode});
}

} // namespace meridel::linux_platform
