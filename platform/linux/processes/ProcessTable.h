#pragma once

#include <filesystem>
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
#include "processes/InstanceTree.h"
#include "processes/LaunchLearning.h"
#include "processes/LearnedPrograms.h"
#include "processes/LinuxRunningApplication.h"
#include "processes/PathProbe.h"
#include "processes/ProcFs.h"
#include "processes/ProcessSnapshot.h"

namespace meridel::linux_platform {

// The bundle folder (X.app) whose Contents/MacOS folder holds `file`, at any depth; the nearest
// one, so a helper bundle inside another bundle is its own application.
std::optional<std::filesystem::path> bundleContaining(const std::filesystem::path& file);

// Finds the processes of the user that belong to application bundles: those whose program lies
// inside a bundle, scripts of a bundle run by an interpreter, and programs that are the same file
// as the executable of a known bundle (a bundle whose executable links to an installed program).
// Only an application's root processes are its instances: a process whose parent chain holds a
// process of the same application, or that carries a browser helper's argument ("--type=…",
// "-contentproc"), is a helper and is never reported.
// Handles are kept per process, so the same process always gives the same handle.
// Threads: `scan` runs on one thread at a time (the workspace's; it takes the table of what it
// saw out for the whole scan, so two at once would each examine everything again). Everything
// else, examining, finding and recording launches included, may run on several threads at once
// and beside a scan: the table's lock is held only to look up or change its own state, never
// while /proc or a file is read, so one thread's examination never waits on another's disk.
class ProcessTable {
public:
    // `pathStat` stands in for stat(2) on the paths processes name (tests make it hang).
    explicit ProcessTable(ProcFs procFs = ProcFs(), uid_t uid = ::getuid(),
                          PathProbe::Stat pathStat = nullptr);
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    // Bundles whose executables identify their processes by file identity.
    void setKnownBundles(const std::vector<std::filesystem::path>& bundles);
    // Reads the known applications' programs again (one was replaced by an upgrade).
    void relearnKnownPrograms();
    // Where the programs learned from launches are kept across restarts; read now. Without
    // one, what is learned is kept in memory only.
    void setLearnedProgramsFile(const std::filesystem::path& file);
    // What has been learned so far, oldest first.
    std::vector<LearnedProgram> learnedPrograms() const { return learning_.programs(); }

    // Every bundle process of the user, oldest first (start time, then id). Only processes not
    // seen before, and young ones that may not have reached their exec yet, are examined; /proc
    // is not even listed when no process was created since the last scan (the newest id is the
    // same) and none of those it saw is young. One thread at a time.
    std::vector<std::shared_ptr<LinuxRunningApplication>> scan();
    // The bundle process with this id, or none.
    std::shared_ptr<LinuxRunningApplication> find(pid_t pid);
    // The bundle process described by `info`, or none when it is not one of the user's, or when
    // it cannot be told yet (see `isUndecided`).
    // `undecided`, when given, tells whether the process could not be told yet and is to be
    // looked at again: its exec is under way, it is exiting, or a path it names gave no answer
    // in time (a hung mount).
    std::shared_ptr<LinuxRunningApplication> examine(const ProcessInfo& info,
                                                     bool* undecided = nullptr);
    // The same within a look that other examinations share (a scan's).
    std::shared_ptr<LinuxRunningApplication> examine(ProcessSnapshot& look, const ProcessInfo& info,
                                                     bool* undecided = nullptr);
    // Records the process Meridel has just started from `bundle`: it belongs to that application
    // whatever /proc shows of it, before its exec completes and after any exec it makes, for as
    // long as it runs. One that has ended already (a zombie still) gets a handle of its own,
    // already terminated; none when the process is gone. `marker`, the launch's MERIDEL_MANAGED
    // value: for a while, the programs of processes that carry it (what the launch started,
    // stopping at another application's start) are learned as the application's, however the launch
    // started them (detached, as a child of a wrapper that stays).
    std::shared_ptr<LinuxRunningApplication>
    recordLaunch(pid_t pid, const std::filesystem::path& bundle,
                 const std::optional<std::string>& marker = std::nullopt);
    // Whether `process` is one that Meridel started (recorded by `recordLaunch`) and still runs.
    bool isOwnLaunch(const LinuxRunningApplication& process) const;

    // A young process that has not finished its exec: what it runs is still its parent's
    // program, so it is looked at again later rather than taken for its parent's application.
    // An old one is a fork that stays its parent's program (a program that forked itself into
    // the background) and is judged by that program.
    static bool isUndecided(const ProcessInfo& info);

    const ProcFs& procFs() const { return procFs_; }
    // Forgets the lineage of processes that ended (not in `running`, sorted ids) unless a
    // running process descends from them.
    void forgetEnded(const std::vector<pid_t>& running) { lineage_->prune(running); }
    const Lineage& lineage() const { return *lineage_; }
    // The helpers that run another program than the process of their application that started
    // them: once that process ends (a launcher that started its program and exited), they are
    // instances of their own, and are to be looked at again.
    std::vector<pid_t> helpersStartedByOthers() const;

private:
    struct CachedInfo {
        std::filesystem::file_time_type modified;
        std::optional<std::string> identifier;
    };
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
        Signalled signalled;
        // Known desktop entries by their desktop file ID (without ".desktop"), as a desktop's
        // unit names the application it started ("app-gnome-<ID>-<random>.scope").
        std::map<std::string, std::filesystem::path> desktopIds;
    };
    std::shared_ptr<const Programs> programs() const;

    // `unanswered` is set when a question about a path the process names got no answer in
    // time: the process is to be looked at again.
    std::optional<std::filesystem::path> bundleOf(ProcessSnapshot& look, const ProcessInfo& info,
                                                  const Programs& programs,
                                                  bool* unanswered = nullptr) const;
    // The handle of a process Meridel launched; a record whose id a newer process took is dropped.
    std::shared_ptr<LinuxRunningApplication> launchedAs(const ProcessInfo& info);
    // The application a process belongs to, as a launch record, by its program, or by the
    // desktop unit it runs in.
    std::optional<std::filesystem::path> applicationOf(ProcessSnapshot& look,
                                                       const ProcessInfo& info,
                                                       const Programs& programs);
    // The known entry whose desktop unit the process runs in: a start from the desktop of a
    // program its entry does not name. Never a launch intermediary, another installed
    // application's program, or what descends from another application's start.
    std::optional<std::filesystem::path> unitApplication(ProcessSnapshot& look,
                                                         const ProcessInfo& info,
                                                         const Programs& programs);
    // The oldest other process of `bundle` in the same desktop unit as `info`, which begins the
    // unit's one instance: id, start time and program.
    std::optional<ProcessInfo> unitInstanceBefore(ProcessSnapshot& look, const ProcessInfo& info,
                                                  const std::filesystem::path& bundle,
                                                  const Programs& programs);
    // Whether a process of `bundle` is one of its helpers rather than an instance.
    bool isHelper(ProcessSnapshot& look, const ProcessInfo& info,
                  const std::filesystem::path& bundle, const Programs& programs);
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
    std::optional<std::string> identifierOf(const std::filesystem::path& bundle);
    // The application a Flatpak sandbox, SNAP_INSTANCE_NAME or APPIMAGE names, when managed.
    std::optional<std::filesystem::path> signalledApplication(ProcessSnapshot& look,
                                                              const ProcessInfo& info,
                                                              const Signalled& signalled,
                                                              bool* unanswered) const;
    static bool isFlatpak(const std::filesystem::path& bundle, const Programs& programs);
    // Makes a program a launch ran known as its application's (see `LaunchLearning::Adopt`).
    bool adopt(LaunchLearning::Identity identity, const std::filesystem::path& application);
    // The installed application (desktop entry or bundle) whose program the process runs.
    std::optional<std::filesystem::path> installedOwner(const ProcessInfo& info);
    // The application a process begins, known or installed (for the lineage).
    std::optional<std::filesystem::path> ownerOf(const ProcessInfo& info);

    ProcFs procFs_;
    uid_t uid_;
    const pid_t self_ = ::getpid();
    // What processes keep until their next exec, from one look to the next.
    std::shared_ptr<KeptProcessFacts> kept_ = std::make_shared<KeptProcessFacts>();
    // Every examined process's parent when first seen, and whose start it begins.
    std::shared_ptr<Lineage> lineage_ = std::make_shared<Lineage>();
    // Paths that processes name are looked at here, never by the caller's own thread.
    mutable PathProbe probe_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Programs> programs_ = std::make_shared<Programs>();
    std::vector<std::filesystem::path> knownBundles_;
    // Every installed application's programs.
    InstalledOwners installedOwners_;
    std::map<std::filesystem::path, CachedInfo> infoCache_;
    std::map<pid_t, std::weak_ptr<LinuxRunningApplication>> handles_;
    // The processes Meridel started, by id, while they run.
    std::map<pid_t, std::shared_ptr<LinuxRunningApplication>> launched_;
    // The programs launches ran that their entries do not name.
    LaunchLearning learning_;

    // What the last scans learned of each id, so a scan examines only new and young processes.
    struct Seen {
        std::uint64_t startTicks = 0;
        std::shared_ptr<LinuxRunningApplication> handle; // null: not a bundle process of ours
        bool undecided = false;                          // examined before its exec completed
    };
    std::map<pid_t, Seen> seen_;
    // Set when processes were dropped from `seen_` to be examined again: the next scan lists
    // them all.
    bool forgotSeen_ = false;
    // The newest process id when the last scan began (scanning thread only).
    std::optional<pid_t> newestAtLastScan_;
    static bool hasWorkLeft(const std::map<pid_t, Seen>& seen);
    // A scan when nothing new runs: the last one's findings, less what ended.
    std::vector<std::shared_ptr<LinuxRunningApplication>> quietScan(std::map<pid_t, Seen> seen);
    static void sortByStart(std::vector<std::shared_ptr<LinuxRunningApplication>>& handles);
    // The end of a scan: drops the launches that ended, learns what the others run now, keeps
    // the running ones in `next` (what the scan saw, which becomes the table's), and forgets
    // what belonged to processes no longer among `ids` (sorted; none: /proc was not listed).
    void settleLaunches(std::map<pid_t, Seen>& next, const std::optional<std::vector<pid_t>>& ids);
};

} // namespace meridel::linux_platform
