/*
 * Tells which installed application a program file belongs to by matching its device and inode
 * against a list built from the installed entries and bundles. A lookup first asks for the current
 * list, which is handed back as it is, carried on with newer check times, or rebuilt, depending on
 * which intervals have run out. A published list is never altered but replaced whole, so a lookup
 * searches it without a lock. One mutex guards just the pointer to the list, the other the slow
 * reading; where both are held, the reading one is taken first.
 */
#include "entries/InstalledOwners.h"

#include <sys/stat.h>

#include "base/CanonicalPath.h"
#include "entries/ApplicationPrograms.h"
#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// A folder that cannot be examined gives -1, so its later appearance counts as a change.
// Nanoseconds are kept so that two changes within one second differ: 2 s and 5 ns give
// 2'000'000'005.
std::int64_t modifiedStamp(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
           status.st_mtim.tv_nsec;
}

// stat follows symbolic links, so a link and the file it leads to have the same identity.
std::optional<InstalledOwners::Identity> identityOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return InstalledOwners::Identity{status.st_dev, status.st_ino};
}

} // namespace

InstalledOwners::InstalledOwners(InstalledApplicationFolders folders, Intervals intervals)
    : folders_(std::move(folders)), intervals_(intervals) {}

// The result is compared whole with the stored one, so a sub-folder that comes or goes makes a
// difference even where no time changed.
std::vector<std::pair<fs::path, std::int64_t>> InstalledOwners::folderStamps() const {
    // Every folder an entry or a bundle may be added to: the data folders' "applications" and
    // their sub-folders, the bundle folders and theirs (bundles are looked for one level down).
    std::vector<fs::path> roots;
    if (!folders_.userData.empty())
        roots.push_back(folders_.userData / "applications");
    for (const auto* group : {&folders_.systemData, &folders_.flatpakData, &folders_.snapData})
        for (const auto& folder : *group)
            roots.push_back(folder / "applications");
    std::vector<std::pair<fs::path, std::int64_t>> stamps;
    for (const auto& root : roots) {
        stamps.emplace_back(root, modifiedStamp(root));
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(
                 root, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error))
                stamps.emplace_back(it->path(), modifiedStamp(it->path()));
    }
    for (const auto& root : folders_.bundleFolders) {
        stamps.emplace_back(root, modifiedStamp(root));
        std::error_code error;
        // Folders with an application extension get no stamp of their own; a change inside one is
        // left to the program check or the full read.
        for (const auto& child : fs::directory_iterator(root, error))
            if (child.is_directory(error) && !hasApplicationExtension(child.path()))
                stamps.emplace_back(child.path(), modifiedStamp(child.path()));
    }
    return stamps;
}

std::shared_ptr<const InstalledOwners::List> InstalledOwners::read(Clock::time_point now) const {
    auto list = std::make_shared<List>();
    // All three times are the moment before the read, so the time spent reading already counts
    // towards the next checks.
    list->read = list->foldersChecked = list->programsChecked = now;
    // The folders before the entries: a change made while they are read is seen next time.
    list->folders = folderStamps();
    for (const auto& application : installedApplications(folders_)) {
        const fs::path location = canonicalBundlePath(application.path);
        for (const auto& program : applicationSignals(application.path).programs)
            if (const auto identity = identityOf(program)) {
                list->programs.push_back({program, *identity, location});
                // emplace keeps the first owner: when two applications start the same file, the
                // one listed earlier has it, so an entry wins over a bundle.
                list->owners.emplace(*identity, location);
            }
    }
    return list;
}

std::shared_ptr<const InstalledOwners::List> InstalledOwners::current(Clock::time_point now) {
    std::shared_ptr<const List> list;
    {
        const std::lock_guard lock(mutex_);
        list = list_;
    }
    const auto due = [&](Clock::time_point last, std::chrono::milliseconds interval) {
        return now - last >= interval;
    };
    if (list && !due(list->foldersChecked, intervals_.folderCheck) &&
        !due(list->programsChecked, intervals_.programCheck))
        return list;
    // Another thread looking already: this one goes on with what it has.
    std::unique_lock reading(readMutex_, std::try_to_lock);
    if (!reading.owns_lock() && list)
        return list;
    // Without any list there is nothing to go on with, so the thread waits for the reader.
    if (!reading.owns_lock())
        reading.lock();
    {
        const std::lock_guard lock(mutex_);
        if (list_ != list) // read meanwhile
            return list_;
    }
    std::shared_ptr<const List> next;
    if (!list || due(list->read, intervals_.fullRead)) {
        next = read(now);
    } else {
        // Other threads may be searching the published list, so the new check times go into a
        // copy.
        auto checked = std::make_shared<List>(*list);
        bool changed = false;
        if (due(list->foldersChecked, intervals_.folderCheck)) {
            checked->foldersChecked = now;
            changed = folderStamps() != list->folders;
        }
        // A changed folder already forces a full read, which makes looking at the programs
        // needless.
        if (!changed && due(list->programsChecked, intervals_.programCheck)) {
            checked->programsChecked = now;
            // A program that is gone has no identity, which differs from the stored one and so
            // counts as replaced too.
            for (const auto& program : list->programs)
                if (identityOf(program.path) != program.identity) {
                    changed = true;
                    break;
                }
        }
        // The copy is published even when nothing changed; otherwise the same check would stay due
        // on every call. With the default intervals, a list read 12 s ago and checked 6 s ago has
        // its folders checked, not its programs.
        next = changed ? read(now) : std::shared_ptr<const List>(std::move(checked));
    }
    const std::lock_guard lock(mutex_);
    list_ = next;
    return next;
}

std::optional<fs::path> InstalledOwners::ownerOf(Identity program) {
    const auto list = current(Clock::now());
    const auto found = list->owners.find(program);
    return found == list->owners.end() ? std::nullopt : std::optional(found->second);
}

} // namespace meridel::linux_platform
