#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "entries/InstalledOwners.h"
#include "processes/LaunchLearning.h"
#include "processes/Lineage.h"
#include "processes/PathProbe.h"
#include "processes/ProcFs.h"
#include "processes/ProcessSnapshot.h"

namespace meridel::linux_platform {

// The bundle folder (X.app) whose Contents/MacOS folder holds `file`, at any depth; the nearest
// one, so a helper bundle inside another bundle is its own application.
std::optional<std::filesystem::path> bundleContaining(const std::filesystem::path& file);

// Whose a process is: the rules that tell which known application a process belongs to, and
// whether it is one of that application's helpers rather than an instance of its own, asked
// over one look at /proc (see the README's "How Meridel knows a process" for their order).
// Holds what identifies the known applications' processes (their programs, what their sandbox
// or pack says, their desktop file IDs), the installed applications' programs, and which
// processes were found to be helpers. Safe to use from several threads: the lock is held only to
// read or change its own state, never while /proc or a file is read.
class ProcessRules {
public:
    // The application of a process Meridel started, if it is one.
    using LaunchedApplication =
        std::function<std::optional<std::filesystem::path>(const ProcessInfo&)>;

    // `pathStat` stands in for stat(2) on the paths processes name (tests make it hang).
    ProcessRules(uid_t uid, std::shared_ptr<const Lineage> lineage, LaunchedApplication launched,
                 PathProbe::Stat pathStat);

    // Applications known by what their sandbox or packing says of their processes.
    struct Signalled {
        std::map<std::string, std::filesystem::path> flatpaks;  // by Flatpak application id
        std::map<std::string, std::filesystem::path> snaps;     // by Snap instance name
        std::map<std::string, std::filesystem::path> appImages; // by AppImage file
        std::set<std::pair<dev_t, ino_t>> appImageFiles;
        // Applications a shared runtime runs, by the runtime's file: each one's main argument.
        std::map<std::pair<dev_t, ino_t>,
                 std::vector<std::pair<std::string, std::filesystem::path>>>
            runtimeStarts;
    };
    // What identifies the known applications' processes. Never changed once published: a change
    // publishes a new one, so a reader holds its copy without the lock.
    struct Programs {
        std::map<std::pair<dev_t, ino_t>, std::filesystem::path> executables;
        // Programs that several known applications name (a file manager's entry and its bulk
        // renamer's both run the file manager): whose a process is, only the desktop's word on
        // the entry it started (GIO_LAUNCHED_DESKTOP_FILE) tells.
        std::map<std::pair<dev_t, ino_t>, std::vector<std::filesystem::path>> sharedExecutables;
        Signalled signalled;
        // Known desktop entries by their desktop file ID (without ".desktop"), as a desktop's
        // unit names the application it started ("app-gnome-<ID>-<random>.scope").
        std::map<std::string, std::filesystem::path> desktopIds;
    };

    // The applications known now, with the programs launches taught for them.
    void setKnownBundles(const std::vector<std::filesystem::path>& bundles,
                         const std::vector<LearnedProgram>& learned);
    std::vector<std::filesystem::path> knownBundles() const;

    std::shared_ptr<const Programs> programs() const;

    // `unanswered` is set when a question about a path the process names got no answer in
    // time: the process is to be looked at again.
    std::optional<std::filesystem::path> bundleOf(ProcessSnapshot& look, const ProcessInfo& info,
                                                  const Programs& programs,
                                                  bool* unanswered = nullptr) const;
    // The application a process belongs to, as a launch record, by its program, or by the
    // desktop unit it runs in.
    std::optional<std::filesystem::path>
    applicationOf(ProcessSnapshot& look, const ProcessInfo& info, const Programs& programs);
    // The known entry whose desktop unit the process runs in: a start from the desktop of a
    // program its entry does not name. Never a launch intermediary, another installed
    // application's program, or what descends from another application's start.
    std::optional<std::filesystem::path>
    unitApplication(ProcessSnapshot& look, const ProcessInfo& info, const Programs& programs);
    // Whether a process of `bundle` is one of its helpers rather than an instance.
    bool isHelper(ProcessSnapshot& look, const ProcessInfo& info,
                  const std::filesystem::path& bundle, const Programs& programs);
    // The application's identifier: a desktop file ID, or a bundle's CFBundleIdentifier (read
    // again only when its Info.plist changed).
    std::optional<std::string> identifierOf(const std::filesystem::path& bundle);
    // Whether the application is known by its Flatpak sandbox.
    static bool isFlatpak(const std::filesystem::path& bundle, const Programs& programs);
    // Makes a program a launch ran known as its application's (see `LaunchLearning::Adopt`).
    bool adopt(LaunchLearning::Identity identity, const std::filesystem::path& application);
    // The installed application (desktop entry or bundle) whose program the process runs.
    std::optional<std::filesystem::path> installedOwner(const ProcessInfo& info);
    // The helpers that run another program than the process of their application that started
    // them (see `ProcessTable::helpersStartedByOthers`).
    std::vector<pid_t> helpersStartedByOthers() const;
    // Forgets the helpers that are not among `running` (sorted ids).
    void forgetEnded(const std::vector<pid_t>& running);
    // Where paths that processes name are looked at, never on the caller's own thread.
    PathProbe& probe() const { return probe_; }

private:
    struct CachedInfo {
        std::filesystem::file_time_type modified;
        std::optional<std::string> identifier;
    };
    // The oldest other process of `bundle` in the same desktop unit as `info`, which begins the
    // unit's one instance: id, start time and program.
    std::optional<ProcessInfo> unitInstanceBefore(ProcessSnapshot& look, const ProcessInfo& info,
                                                  const std::filesystem::path& bundle,
                                                  const Programs& programs);
    // The processes found to be helpers, by id, with their start time and program, and for one
    // told by the process of the application that started it, that process (id and start time)
    // and its program.
    struct HelperMark {
        std::uint64_t startTicks = 0;
        std::pair<dev_t, ino_t> program;
        std::optional<std::pair<pid_t, std::uint64_t>> starter;
        std::pair<dev_t, ino_t> starterProgram;
    };
    bool isHelperProcess(ProcessSnapshot& look, const ProcessInfo& info,
                         const std::filesystem::path& bundle, const Programs& programs,
                         HelperMark* mark);
    std::map<pid_t, HelperMark> helpers_;
    // The application a Flatpak sandbox, SNAP_INSTANCE_NAME or APPIMAGE names, when managed.
    std::optional<std::filesystem::path> signalledApplication(ProcessSnapshot& look,
                                                              const ProcessInfo& info,
                                                              const Signalled& signalled,
                                                              bool* unanswered) const;

    const uid_t uid_;
    std::shared_ptr<const Lineage> lineage_;
    LaunchedApplication launched_;
    mutable PathProbe probe_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Programs> programs_ = std::make_shared<Programs>();
    std::vector<std::filesystem::path> knownBundles_;
    // Every installed application's programs.
    InstalledOwners installedOwners_;
    std::map<std::filesystem::path, CachedInfo> infoCache_;
};

} // namespace meridel::linux_platform
