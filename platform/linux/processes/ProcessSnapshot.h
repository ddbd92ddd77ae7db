#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "desktop/SystemdScope.h"
#include "processes/ProcFs.h"

namespace meridel::linux_platform {

// What a process keeps until its next exec, kept from one look to the next: the environment it
// started its program with, the Flatpak sandbox it runs in, and the desktop unit it was started
// in once it is in one (a desktop may move a start into its unit a moment after the exec, so not
// being in one is never kept). Kept for as long as the same process (id and start time) runs
// the same program under the same name. Safe to use from several threads.
class KeptProcessFacts {
public:
    // Forgets the processes that are not among `running` (sorted ids).
    void forgetEnded(const std::vector<pid_t>& running);

private:
    friend class ProcessSnapshot;
    struct Key {
        std::uint64_t startTicks = 0;
        dev_t device = 0;
        ino_t inode = 0;
        std::string name;
        bool operator==(const Key&) const = default;
    };
    // Each fact once read (the outer optional), and what it was.
    struct Facts {
        Key key;
        std::optional<std::optional<std::map<std::string, std::string>>> environment;
        std::optional<std::optional<std::string>> flatpak;
        std::optional<std::optional<DesktopScope>> unit;
    };
    std::mutex mutex_;
    std::map<pid_t, Facts> facts_;
};

// One look at the user's processes: what /proc shows of each, read when first asked for and at
// most once per process during the look, so that the rules asking about a process, its
// ancestors and its unit all see the same facts and never read them twice. One thread: every
// look is its own, and a look is short (one scan, one examination).
class ProcessSnapshot {
public:
    // The variables of a process's environment that the rules ask about (the launch marker
    // first); no other is read.
    static constexpr std::string_view kVariables[] = {
        "MERIDEL_MANAGED", "PWD", "APPIMAGE", "SNAP_INSTANCE_NAME", "GIO_LAUNCHED_DESKTOP_FILE"};

    explicit ProcessSnapshot(const ProcFs& procFs,
                             std::shared_ptr<KeptProcessFacts> kept = nullptr);

    const ProcFs& procFs() const { return procFs_; }
    // The processes that run now, sorted.
    const std::vector<pid_t>& processIds();
    // The process's stat; null when it is gone.
    const ProcessStat* stat(pid_t pid);
    // The process's record without its arguments; null when it is gone. `owner`, when the
    // caller knows it, is not read again.
    const ProcessInfo* read(pid_t pid, std::optional<uid_t> owner = std::nullopt);
    // The record of a process seen before as `uid`'s, with the start time `seenTicks`: its owner
    // is read again only when its id now belongs to another process. Null when it is gone, or
    // when that process is another user's (`foreign` is set then).
    const ProcessInfo* readSeen(pid_t pid, uid_t uid, std::uint64_t seenTicks, bool* foreign);
    // Takes a record read already as this look's.
    void add(const ProcessInfo& info);
    const std::vector<std::string>& arguments(pid_t pid);
    std::optional<std::filesystem::path> workingFolder(pid_t pid);
    // One of `kVariables` from the environment the process started its program with.
    std::optional<std::string> environmentValue(pid_t pid, std::string_view name);
    std::optional<std::string> flatpakApplication(pid_t pid);
    // The desktop unit the process runs in (app-…-<ID>-<random>.scope), if any.
    std::optional<DesktopScope> desktopUnit(pid_t pid);

private:
    struct Looked {
        std::optional<ProcessInfo> info;
        std::optional<std::optional<ProcessStat>> stat;
        std::optional<std::vector<std::string>> arguments;
        std::optional<std::optional<std::filesystem::path>> workingFolder;
        std::optional<std::optional<std::map<std::string, std::string>>> environment;
        std::optional<std::optional<std::string>> flatpak;
        std::optional<std::optional<DesktopScope>> unit;
        bool read = false;
    };
    Looked& looked(pid_t pid);
    // The kept facts of the process as it runs now, when it has made its exec.
    std::optional<KeptProcessFacts::Key> keyOf(pid_t pid);
    // The fact `field` of the process: kept from an earlier look, or read now with `read` and
    // kept when `worthKeeping` says so.
    template <typename Fact, typename Read, typename Worth>
    Fact kept(pid_t pid, std::optional<Fact> KeptProcessFacts::Facts::*field, Read read,
              Worth worthKeeping);

    const ProcFs& procFs_;
    std::shared_ptr<KeptProcessFacts> kept_;
    std::optional<std::vector<pid_t>> ids_;
    std::map<pid_t, Looked> looked_;
};

} // namespace meridel::linux_platform
