/*
 * Decides which of one user's processes are instances of applications and gives each instance a
 * shared handle. setKnownBundles turns the application list into lookup maps; scan and find then
 * pass processes to examine, which tries recorded launches, then bundleOf, then drops helpers.
 * recordLaunch settles a started process before that matching, and scan learns from launches which
 * programs applications exec into. mutex_ guards the maps: bundleOf, isHelper, launchedAs and
 * learnExecTargets take no lock themselves and are called with it held, while examine takes it, so
 * scan must not hold it during that call.
 */
#include "ProcessTable.h"

#include <algorithm>
#include <sys/stat.h>

#include "ApplicationLocator.h"
#include "DesktopEntry.h"
#include "ProcessClock.h"
#include "base/CanonicalPath.h"
#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

// Climbs from the file's folder towards the root, so programs in subfolders count too: for
// /Applications/Foo.app/Contents/MacOS/bin/tool it passes bin, then matches MacOS, Contents and
// Foo.app. A relative path is refused, because its meaning depends on a working folder not known
// here.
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

ProcessTable::ProcessTable(ProcFs procFs, uid_t uid) : procFs_(std::move(procFs)), uid_(uid) {}

// Builds the new maps before taking the lock, so the file lookups hold up no other thread.
// Programs are keyed by device and inode, which match whatever path or link a process was started
// through. emplace keeps the first entry, so a program shared by two applications goes to the one
// listed first.
void ProcessTable::setKnownBundles(const std::vector<fs::path>& bundles) {
    std::map<std::pair<dev_t, ino_t>, fs::path> executables;
    Signalled signalled;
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
        if (signals.appImage) {
            // Recorded twice: the path answers a process's APPIMAGE variable, and the file's
            // identity lets isHelperProcess recognise the runtime's forked child.
            signalled.appImages.emplace(signals.appImage->string(), location);
            struct stat status {};
            if (::stat(signals.appImage->c_str(), &status) == 0)
                signalled.appImageFiles.emplace(status.st_dev, status.st_ino);
        }
    }
    const std::lock_guard lock(mutex_);
    knownBundles_ = bundles;
    // Runs while the new map holds only listed programs: a learned program stays as long as its
    // application still has one of those. The insert below doesn't overwrite, so a listed program
    // wins over a learned one.
    std::erase_if(learnedExecutables_, [&](const auto& learned) {
        return std::none_of(executables.begin(), executables.end(),
                            [&](const auto& known) { return known.second == learned.second; });
    });
    executables.insert(learnedExecutables_.begin(), learnedExecutables_.end());
    knownExecutables_ = std::move(executables);
    signalled_ = std::move(signalled);
    // Processes classified before may belong to a newly known bundle.
    std::erase_if(seen_, [](const auto& entry) { return !entry.second.handle; });
}

// Looks the same applications up again, for instance after an update gave a program's file a new
// inode. The list is copied first because setKnownBundles takes the lock itself.
void ProcessTable::relearnKnownPrograms() {
    std::vector<fs::path> bundles;
    {
        const std::lock_guard lock(mutex_);
        bundles = knownBundles_;
    }
    setKnownBundles(bundles);
}

// Asks for each kind of mark only when an application of that kind is known, which spares reading
// /proc for the others. A Flatpak id is final, even when it names no known application; a Snap or
// AppImage variable that matches nothing lets the search go on.
std::optional<fs::path> ProcessTable::signalledApplication(const ProcessInfo& info) const {
    if (!signalled_.flatpaks.empty())
        if (const auto id = procFs_.flatpakApplication(info.pid)) {
            const auto found = signalled_.flatpaks.find(*id);
            return found == signalled_.flatpaks.end() ? std::nullopt : std::optional(found->second);
        }
    if (!signalled_.snaps.empty())
        if (const auto name = procFs_.environmentValue(info.pid, "SNAP_INSTANCE_NAME")) {
            const auto found = signalled_.snaps.find(*name);
            if (found != signalled_.snaps.end())
                return found->second;
        }
    if (!signalled_.appImages.empty())
        if (const auto image = procFs_.environmentValue(info.pid, "APPIMAGE")) {
            std::error_code error;
            // Resolved so that an image started through a link can match its recorded path; if
            // resolving fails, the value is looked up as it stands.
            const auto resolved = fs::weakly_canonical(*image, error);
            const auto found = signalled_.appImages.find(error ? *image : resolved.string());
            if (found != signalled_.appImages.end())
                return found->second;
        }
    return std::nullopt;
}

// Tries the sources from the cheapest to the dearest: the program's path, its file identity, the
// sandbox marks, and last the script on the command line. The first match wins.
std::optional<fs::path> ProcessTable::bundleOf(const ProcessInfo& info) {
    if (!info.executable)
        return std::nullopt;
    if (auto bundle = bundleContaining(*info.executable))
        return bundle;
    const auto known = knownExecutables_.find({info.executableDevice, info.executableInode});
    // Inode 0 is never taken as a file's identity, even if the map had such a key.
    if (known != knownExecutables_.end() && info.executableInode != 0)
        return known->second;
    // Sandboxed and packed programs: Flatpak, Snap and AppImage say whose they are.
    if (auto signalled = signalledApplication(info))
        return signalled;
    // A script of a bundle: the interpreter's first argument lies inside the bundle. The kernel
    // names a process started through a "#!" line after the script, not the interpreter, so the
    // command line is read only for processes whose name differs from their program's.
    const std::string program = info.executable->filename().string().substr(0, 15);
    // The kernel keeps 15 bytes of a process's name, hence the cut above: gnome-terminal-server is
    // compared as "gnome-terminal-".
    if (info.stat.name == program && info.arguments.empty())
        return std::nullopt;
    const auto arguments = info.arguments.empty() ? procFs_.arguments(info.pid) : info.arguments;
    if (arguments.size() < 2)
        return std::nullopt;
    if (auto bundle = bundleContaining(arguments[1]))
        return bundle;
    // A known application's script (a desktop entry's wrapper script, as /usr/bin/chromium is).
    struct stat status {};
    // A relative script path is skipped: stat would resolve it against this program's working
    // folder, not the process's.
    if (fs::path(arguments[1]).is_absolute() && ::stat(arguments[1].c_str(), &status) == 0) {
        const auto script = knownExecutables_.find({status.st_dev, status.st_ino});
        if (script != knownExecutables_.end())
            return script->second;
    }
    return std::nullopt;
}

// A process id alone can be reused, so the start time must match as well. A stale record is
// dropped on the way.
std::shared_ptr<LinuxRunningApplication> ProcessTable::launchedAs(const ProcessInfo& info) {
    const auto launched = launched_.find(info.pid);
    if (launched == launched_.end())
        return nullptr;
    if (launched->second->startTicks() == info.stat.startTicks)
        return launched->second;
    launched_.erase(launched); // the id now belongs to a newer process
    return nullptr;
}

// A recorded launch outranks what the program looks like, so a launch running a shared interpreter
// still counts as its application.
std::optional<fs::path> ProcessTable::applicationOf(const ProcessInfo& info) {
    if (const auto launched = launchedAs(info))
        return launched->bundleURL();
    return bundleOf(info);
}

bool ProcessTable::isHelper(const ProcessInfo& info, const fs::path& bundle) {
    // Once a helper, a helper for as long as it runs the same program: re-parented when the
    // process that started it ended, it is still no instance of its own.
    const std::pair program{info.executableDevice, info.executableInode};
    // The mark holds for one process running one program. A reused id or an exec into another
    // program removes it, and the process is judged afresh.
    if (const auto known = helpers_.find(info.pid); known != helpers_.end()) {
        if (known->second.startTicks == info.stat.startTicks && known->second.program == program)
            return true;
        helpers_.erase(known);
    }
    const bool helper = isHelperProcess(info, bundle);
    // Only a positive answer is kept; a process that is no helper is checked again at each
    // examination.
    if (helper)
        helpers_[info.pid] = HelperMark{info.stat.startTicks, program};
    return helper;
}

// Needs the application already found for the process, since the walk up its ancestors looks for
// that same one.
bool ProcessTable::isHelperProcess(const ProcessInfo& info, const fs::path& bundle) {
    const auto arguments = info.arguments.empty() ? procFs_.arguments(info.pid) : info.arguments;
    // Browsers and Electron programs mark their helpers, which keep the mark when re-parented.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].starts_with("--type=") || arguments[i] == "-contentproc")
            return true;
    // An AppImage's runtime forks a child that serves its FUSE mount and never execs; Flatpak
    // runs a D-Bus proxy in the application's sandbox.
    if (info.stat.hasNotExecuted() &&
        signalled_.appImageFiles.count({info.executableDevice, info.executableInode}) > 0)
        return true;
    if (info.executable && info.executable->filename() == "xdg-dbus-proxy")
        return true;
    // Any other process started by a process of the same application.
    constexpr int kMostAncestors = 64;
    // The walk passes through processes of no application: with application 100, shell 200 and
    // worker 300, the worker's parent matches nothing but its grandparent does, so 300 is a
    // helper. It stops at process 1, which adopts orphans and so tells nothing of who started
    // them. The depth limit bounds it even if parents change between reads.
    pid_t parent = info.stat.parent;
    for (int depth = 0; depth < kMostAncestors && parent > 1; ++depth) {
        const auto ancestor = procFs_.read(parent, false);
        if (!ancestor || ancestor->uid != uid_)
            return false;
        if (applicationOf(*ancestor) == bundle)
            return true;
        parent = ancestor->stat.parent;
    }
    return false;
}

// A desktop entry's identifier comes from its path; a bundle's comes from Info.plist and is cached
// until that file's modification time changes.
std::optional<std::string> ProcessTable::identifierOf(const fs::path& bundle) {
    if (isDesktopEntryPath(bundle))
        return desktopFileIdentifier(bundle, desktopDataFolders());
    std::error_code error;
    const auto modified = fs::last_write_time(bundle / "Contents" / "Info.plist", error);
    if (error)
        return std::nullopt;
    const auto cached = infoCache_.find(bundle);
    if (cached != infoCache_.end() && cached->second.modified == modified)
        return cached->second.identifier;
    std::optional<std::string> identifier;
    if (const auto opened = ApplicationBundle::open(bundle, {}))
        identifier = opened->bundleIdentifier();
    if (identifier && identifier->empty())
        identifier.reset();
    // A missing identifier is cached too, so a bundle that can't be opened isn't tried again until
    // its Info.plist changes.
    infoCache_[bundle] = CachedInfo{modified, identifier};
    return identifier;
}

bool ProcessTable::isFlatpak(const fs::path& bundle) const {
    return std::any_of(signalled_.flatpaks.begin(), signalled_.flatpaks.end(),
                       [&](const auto& flatpak) { return flatpak.second == bundle; });
}

// A forked child shows its parent's program until it execs, so its application can't be told yet.
// Once no longer young, it is judged by what it shows, as it may never exec.
bool ProcessTable::isUndecided(const ProcessInfo& info) {
    return info.stat.hasNotExecuted() && isYoungProcess(info.stat.startTicks);
}

// A null result means either "no application's instance" or "can't be told yet"; `undecided`
// separates the two, so that scan looks at the latter again.
std::shared_ptr<LinuxRunningApplication> ProcessTable::examine(const ProcessInfo& info,
                                                               bool* undecided) {
    if (undecided)
        *undecided = false;
    if (info.uid != uid_ || info.stat.isZombie())
        return nullptr;
    const std::lock_guard lock(mutex_);
    // Comes before the undecided check, because a recorded launch is known even before its exec.
    if (auto launched = launchedAs(info))
        return launched;
    if (isUndecided(info)) {
        if (undecided)
            *undecided = true;
        return nullptr;
    }
    const auto bundle = bundleOf(info);
    if (!bundle)
        return nullptr;
    // A process running a program always has a command line. It reads empty in the middle of
    // an exec (the new program is in place, its arguments not yet) and while the process exits:
    // nothing can be told of it until it is looked at again.
    ProcessInfo withArguments = info;
    // Read once here and passed on, so that isHelper needn't read the command line again.
    if (withArguments.arguments.empty())
        withArguments.arguments = procFs_.arguments(info.pid);
    if (withArguments.arguments.empty()) {
        if (undecided)
            *undecided = true;
        return nullptr;
    }
    if (isHelper(withArguments, *bundle))
        return nullptr;

    // The same process keeps its handle while it runs the same application's program.
    auto& slot = handles_[info.pid];
    // The start time rules out a reused id, and the location rules out an exec into another
    // application's program. handles_ doesn't keep handles alive, so the lock can come back empty.
    if (auto existing = slot.lock(); existing && existing->startTicks() == info.stat.startTicks &&
                                     existing->bundleURL() == *bundle)
        return existing;
    auto handle = std::make_shared<LinuxRunningApplication>(
        procFs_, LinuxRunningApplication::Details{
                     info.pid, info.stat.startTicks, identifierOf(*bundle), *bundle,
                     startTimeFromTicks(info.stat.startTicks), isFlatpak(*bundle)});
    slot = handle;
    return handle;
}

// Ties a just started process to its application without examining it; null when the process has
// already ended.
std::shared_ptr<LinuxRunningApplication> ProcessTable::recordLaunch(pid_t pid,
                                                                    const fs::path& bundle) {
    // The start time stays the same through the exec, so it identifies the process already.
    const auto processStat = procFs_.stat(pid);
    if (!processStat || processStat->isZombie())
        return nullptr;
    const fs::path location = canonicalBundlePath(bundle);
    const std::lock_guard lock(mutex_);
    auto& slot = handles_[pid];
    auto handle = slot.lock();
    // A handle that examine made before this call is reused if it agrees, so both paths give out
    // the same object.
    if (!handle || handle->startTicks() != processStat->startTicks ||
        handle->bundleURL() != location) {
        handle = std::make_shared<LinuxRunningApplication>(
            procFs_, LinuxRunningApplication::Details{
                         pid, processStat->startTicks, identifierOf(location), location,
                         startTimeFromTicks(processStat->startTicks), isFlatpak(location)});
        slot = handle;
    }
    // launched_ owns the handle, so it lives at least until a scan finds the process ended or its
    // id is seen reused.
    launched_[pid] = handle;
    seen_[pid] = Seen{processStat->startTicks, handle, false};
    return handle;
}

// Compares the object, not just the id, so a handle of an earlier process with the same id is no
// match.
bool ProcessTable::isOwnLaunch(const LinuxRunningApplication& process) const {
    const std::lock_guard lock(mutex_);
    const auto found = launched_.find(process.processIdentifier());
    return found != launched_.end() && found->second.get() == &process;
}

// Teaches the table the program a launch ended up running. If a wrapper script execs
// /opt/foo/foo-bin, that file is mapped to the application, and bundleOf then knows an instance
// started elsewhere. A child before its exec still shows its parent's file, and a shared
// launcher's file would claim unrelated processes, so both are passed over.
void ProcessTable::learnExecTargets() {
    for (const auto& [pid, handle] : launched_) {
        const auto info = procFs_.read(pid, false);
        const auto location = handle->bundleURL();
        if (!info || !location || info->stat.startTicks != handle->startTicks() ||
            isUndecided(*info) || !info->executable || info->executableInode == 0 ||
            isSharedLauncher(*info->executable) || bundleContaining(*info->executable))
            continue;
        const std::pair identity{info->executableDevice, info->executableInode};
        // Only a program new to the map is marked as learned; an existing entry keeps its
        // application.
        if (knownExecutables_.try_emplace(identity, *location).second)
            learnedExecutables_.emplace(identity, *location);
    }
}

// Looks at one process without recording the result in seen_; null also covers a process that
// can't be told yet.
std::shared_ptr<LinuxRunningApplication> ProcessTable::find(pid_t pid) {
    const auto info = procFs_.read(pid, false);
    return info ? examine(*info) : nullptr;
}

std::vector<std::shared_ptr<LinuxRunningApplication>> ProcessTable::scan() {
    std::vector<pid_t> ids = procFs_.processIds();
    // The binary search that clears helpers_ at the end needs this order.
    std::sort(ids.begin(), ids.end());
    std::map<pid_t, Seen> seen;
    {
        const std::lock_guard lock(mutex_);
        // Takes the last scan's results out, so the loop works on its own copy without the lock.
        // Launches recorded meanwhile are merged back at the end.
        seen.swap(seen_);
    }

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
            // "No application" stands only for a process that is no longer young, since a young
            // one may still exec into an application's program.
            if (!entry.handle && !entry.undecided && !isYoungProcess(entry.startTicks)) {
                next.emplace(pid, entry);
                continue;
            }
        }
        // New (or young, or a terminated handle's id taken by a newer process): examine it.
        const auto owner = procFs_.owner(pid);
        if (!owner)
            continue;
        if (*owner != uid_) {
            next.emplace(pid, Seen{0, nullptr, false});
            continue;
        }
        const auto info = procFs_.read(pid, false);
        if (!info)
            continue;
        bool undecided = false;
        auto handle = examine(*info, &undecided);
        if (handle)
            found.push_back(handle);
        next.emplace(pid, Seen{info->stat.startTicks, std::move(handle), undecided});
    }

    // Oldest first; the id settles ties, as two processes can start within the same clock tick.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a->startTicks() != b->startTicks())
            return a->startTicks() < b->startTicks();
        return a->processIdentifier() < b->processIdentifier();
    });
    const std::lock_guard lock(mutex_);
    // Launches end with their process; one recorded while this scan ran is kept.
    std::erase_if(launched_, [](const auto& entry) { return entry.second->isTerminated(); });
    learnExecTargets();
    // Overwrites what the loop concluded, so a launch recorded after its process was examined
    // isn't lost with the swapped map.
    for (const auto& [pid, launched] : launched_)
        next[pid] = Seen{launched->startTicks(), launched, false};
    seen_ = std::move(next);
    std::erase_if(handles_, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(helpers_, [&](const auto& entry) {
        return !std::binary_search(ids.begin(), ids.end(), entry.first);
    });
    return found;
}

} // namespace meridel::linux_platform
