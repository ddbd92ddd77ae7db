#include "ProcessTable.h"

#include <algorithm>
#include <sys/stat.h>

#include "ApplicationBundle.h"
#include "ProcessClock.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

bool hasAppExtension(const fs::path& folder) {
    std::string extension = folder.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".app";
}

} // namespace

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
        if (hasAppExtension(bundle))
            return bundle;
    }
    return std::nullopt;
}

ProcessTable::ProcessTable(ProcFs procFs, uid_t uid) : procFs_(std::move(procFs)), uid_(uid) {}

void ProcessTable::setKnownBundles(const std::vector<fs::path>& bundles) {
    std::map<std::pair<dev_t, ino_t>, fs::path> executables;
    for (const auto& bundle : bundles) {
        const auto opened = ApplicationBundle::open(bundle, {});
        if (!opened)
            continue;
        const auto executable = opened->executableURL();
        struct stat status {};
        if (executable && ::stat(executable->c_str(), &status) == 0)
            executables.emplace(std::pair{status.st_dev, status.st_ino}, bundle);
    }
    const std::lock_guard lock(mutex_);
    knownExecutables_ = std::move(executables);
}

std::optional<fs::path> ProcessTable::bundleOf(const ProcessInfo& info) {
    if (!info.executable)
        return std::nullopt;
    if (auto bundle = bundleContaining(*info.executable))
        return bundle;
    // A script of a bundle: the interpreter's first argument lies inside the bundle.
    if (info.arguments.size() >= 2) {
        if (auto bundle = bundleContaining(info.arguments[1]))
            return bundle;
    }
    const auto known = knownExecutables_.find({info.executableDevice, info.executableInode});
    if (known != knownExecutables_.end() && info.executableInode != 0)
        return known->second;
    return std::nullopt;
}

std::optional<std::string> ProcessTable::identifierOf(const fs::path& bundle) {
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
    infoCache_[bundle] = CachedInfo{modified, identifier};
    return identifier;
}

std::shared_ptr<LinuxRunningApplication> ProcessTable::examine(const ProcessInfo& info) {
    if (info.uid != uid_ || info.stat.isZombie())
        return nullptr;
    const std::lock_guard lock(mutex_);
    const auto bundle = bundleOf(info);
    if (!bundle)
        return nullptr;

    auto& slot = handles_[info.pid];
    if (auto existing = slot.lock(); existing && existing->startTicks() == info.stat.startTicks)
        return existing;
    auto handle = std::make_shared<LinuxRunningApplication>(
        procFs_,
        LinuxRunningApplication::Details{info.pid, info.stat.startTicks, identifierOf(*bundle),
                                         *bundle, startTimeFromTicks(info.stat.startTicks)});
    slot = handle;
    return handle;
}

std::shared_ptr<LinuxRunningApplication> ProcessTable::find(pid_t pid) {
    const auto info = procFs_.read(pid);
    return info ? examine(*info) : nullptr;
}

std::vector<std::shared_ptr<LinuxRunningApplication>> ProcessTable::scan() {
    std::vector<std::shared_ptr<LinuxRunningApplication>> found;
    for (const pid_t pid : procFs_.processIds()) {
        // Others' processes are passed over before anything else is read.
        const auto owner = procFs_.owner(pid);
        if (!owner || *owner != uid_)
            continue;
        if (auto handle = find(pid))
            found.push_back(std::move(handle));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a->startTicks() != b->startTicks())
            return a->startTicks() < b->startTicks();
        return a->processIdentifier() < b->processIdentifier();
    });
    {
        // Forget handles nobody holds any more.
        const std::lock_guard lock(mutex_);
        std::erase_if(handles_, [](const auto& entry) { return entry.second.expired(); });
    }
    return found;
}

} // namespace meridel::linux_platform
