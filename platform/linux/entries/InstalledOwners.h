#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "entries/InstalledApplications.h"

namespace meridel::linux_platform {

// Whose program a file is among every installed application, managed or not: what bounds an
// instance (a file manager's document opened in an editor is the editor's) and what is never
// learned as another application's.
//
// Reading every entry (through GIO, with its wrapper scripts) costs milliseconds, so the list is
// read again only when it may have changed:
// - a folder of entries or bundles changed (a package added, removed or replaced an entry: the
//   folder's modification time), looked at no more often than `folderCheck`;
// - a program's file was replaced (an upgrade gives it a new inode under the same entry): the
//   programs are looked at again every `programCheck`;
// - and in any case every `fullRead`, for an entry edited in place.
// Safe to use from several threads; a read is made by one thread while the others go on with the
// list they have.
class InstalledOwners {
public:
    using Identity = std::pair<dev_t, ino_t>;
    struct Intervals {
        std::chrono::milliseconds folderCheck;
        std::chrono::milliseconds programCheck;
        std::chrono::milliseconds fullRead;
    };
    static constexpr Intervals kIntervals{std::chrono::seconds(5), std::chrono::minutes(1),
                                          std::chrono::minutes(10)};

    InstalledOwners() : InstalledOwners(InstalledApplicationFolders::standard(), kIntervals) {}
    InstalledOwners(InstalledApplicationFolders folders, Intervals intervals);

    // The installed application (its entry or bundle, canonical) whose program has this identity.
    std::optional<std::filesystem::path> ownerOf(Identity program);

private:
    using Clock = std::chrono::steady_clock;
    struct List {
        Clock::time_point read;
        Clock::time_point foldersChecked;
        Clock::time_point programsChecked;
        // The folders that hold entries and bundles, with their modification times (-1: none).
        std::vector<std::pair<std::filesystem::path, std::int64_t>> folders;
        // Each program's path, its identity when read, and its application.
        struct Program {
            std::filesystem::path path;
            Identity identity;
            std::filesystem::path application;
        };
        std::vector<Program> programs;
        std::map<Identity, std::filesystem::path> owners;
    };
    std::shared_ptr<const List> current(Clock::time_point now);
    std::shared_ptr<const List> read(Clock::time_point now) const;
    std::vector<std::pair<std::filesystem::path, std::int64_t>> folderStamps() const;

    const InstalledApplicationFolders folders_;
    const Intervals intervals_;
    std::mutex mutex_;
    std::shared_ptr<const List> list_;
    std::mutex readMutex_; // one reader at a time
};

} // namespace meridel::linux_platform
