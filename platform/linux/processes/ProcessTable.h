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

#include "processes/InstanceTree.h"
#include "processes/LaunchLearning.h"
#include "processes/LearnedPrograms.h"
#include "processes/LinuxRunningApplication.h"
#include "processes/PathProbe.h"
#include "processes/ProcFs.h"
#include "processes/ProcessRules.h"
#include "processes/ProcessSnapshot.h"

namespace meridel::linux_platform {

// The scan of the user's processes and the handles of those that are instances of the known
// applications: it asks `ProcessRules` whose each new process is (its program, what its sandbox
// or pack says, its desktop unit, what a launch taught) and whether it is a helper, never an
// instance of its own; it keeps the processes Meridel started, and hands what launches run to
// `LaunchLearning`. Handles are kept per process, so the same process always gives the same
// handle.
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
    // A new look at the processes, sharing what the table keeps of them from one look to the next.
    ProcessSnapshot look() const { return ProcessSnapshot(procFs_, kept_); }
    // Forgets what it noted of processes that ended (not in `running`, sorted ids): what they
    // kept from one look to the next, and their lineage unless a running process descends from
    // them. (Helper and launch marks are forgotten by the table's own scan, whose list of ids is
    // never older than the marks it made.)
    void forgetEnded(const std::vector<pid_t>& running);
    const Lineage& lineage() const { return *lineage_; }
    // The helpers that run another program than the process of their application that started
    // them: once that process ends (a launcher that started its program and exited), they are
    // instances of their own, and are to be looked at again.
    std::vector<pid_t> helpersStartedByOthers() const { return rules_.helpersStartedByOthers(); }

private:
    // The handle of a process Meridel launched; a record whose id a newer process took is dropped.
    std::shared_ptr<LinuxRunningApplication> launchedAs(const ProcessInfo& info);
    // The application a process begins, known or installed (for the lineage).
    std::optional<std::filesystem::path> ownerOf(const ProcessInfo& info);

    ProcFs procFs_;
    uid_t uid_;
    const pid_t self_ = ::getpid();
    // What processes keep until their next exec, from one look to the next.
    std::shared_ptr<KeptProcessFacts> kept_ = std::make_shared<KeptProcessFacts>();
    // Every examined process's parent when first seen, and whose start it begins.
    std::shared_ptr<Lineage> lineage_ = std::make_shared<Lineage>();
    // Whose a process is.
    ProcessRules rules_;
    mutable std::mutex mutex_;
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
