#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "processes/ProcFs.h"

namespace meridel::linux_platform {

// What was learned of a process when it was first looked at: its parent then (it may have been
// re-parented since, to init or to Meridel), and whose start it begins.
struct LineageRecord {
    std::uint64_t startTicks = 0;
    pid_t parent = 0;
    // A launch intermediary (xdg-open, gio open …): what it starts is another application's.
    bool intermediary = false;
    // The application, managed or installed, whose program it runs, when it runs one.
    std::optional<std::filesystem::path> application;
};

// The lineage of the user's processes as the process table saw them, kept for processes that
// have ended as long as a running one descends from them, so that a program whose launcher
// started it detached and exited is still known as that launch's. Safe to use from several
// threads.
class Lineage {
public:
    // Tells the application whose program a process runs, managed or installed; set by the
    // process table.
    using Classifier = std::function<std::optional<std::filesystem::path>(const ProcessInfo&)>;

    void record(const ProcessInfo& info, std::optional<std::filesystem::path> application);
    // Forgets the processes that ended (not in `running`, sorted) and that no running process
    // descends from.
    void prune(const std::vector<pid_t>& running);
    std::map<pid_t, LineageRecord> snapshot() const;
    // Whether a line of the process's first-seen ancestors, before it reaches a process of
    // `application`, passes through another application's start: a launch intermediary or a
    // process of another application.
    bool descendsThroughAnotherStart(pid_t pid, std::uint64_t startTicks,
                                     const std::filesystem::path& application) const;

    void setClassifier(Classifier classifier);
    // The application, managed or installed, whose program the process runs, or none (none too
    // once the table that classifies is gone).
    std::optional<std::filesystem::path> applicationOf(const ProcessInfo& info) const;

private:
    const pid_t self_ = ::getpid();
    mutable std::mutex mutex_;
    std::map<pid_t, LineageRecord> records_;
    mutable std::mutex classifierMutex_;
    Classifier classifier_;
};

// Whether a process is a launch intermediary: a program that opens a file or a link with the
// application the desktop chooses (xdg-open, gio, gtk-launch, kioclient, kde-open, exo-open …,
// or the desktop portal). What it starts never belongs to the application that ran it.
bool isLaunchIntermediary(const ProcessInfo& info);

// One process of an instance.
struct InstanceMember {
    pid_t pid = 0;
    std::uint64_t startTicks = 0;
    // The member it descends from within the instance (0 for the root and for a member known
    // only by its unit or launch marker).
    pid_t parent = 0;
    // A shell, env or another launcher that only runs the program: quit after the program.
    bool wrapper = false;
};

// Every running process of the instance whose root is `root`, the root first:
// - the root's descendants, by their parents now and by the parents they had when first seen
//   (`lineage`);
// - when the root runs in a desktop's unit (app-…-<ID>-<random>.scope) whose ID is
//   `applicationId` (the application's desktop file ID, or the bundle identifier of Meridel's own
//   units), the processes of that unit;
// - when the root carries Meridel's launch marker, the processes that carry the same one;
// but never a process that begins another application's start, nor anything below it: a launch
// intermediary, or a process that runs another known application's program. Empty when the
// root has ended.
std::vector<InstanceMember> instanceMembers(const ProcFs& procFs, pid_t root,
                                            std::uint64_t rootStartTicks,
                                            const std::filesystem::path& application,
                                            const std::optional<std::string>& applicationId,
                                            const Lineage& lineage);

// Ends an instance, the program before what wraps it. A request first: on X11 the instance's
// windows are asked to close, and while a window stays open (the program asks the user, or
// refuses) nothing more is sent; a program without windows asks itself, through its Quit on the
// session bus, where it offers one; a program with neither, or one that runs on once its windows
// have closed, gets SIGTERM. The topmost programs go first (the root itself when it is the program,
// or the programs below a wrapper that stays), then, once they have ended, what is left of the
// instance (helpers that outlived it, programs started detached), programs before wrappers.
// Each end is confirmed through a pidfd. Runs on a thread of its own.
class InstanceQuit {
public:
    // Starts the quit on a thread of its own; none when no process of the instance runs any
    // more. With `display` (the X display the instance shows on), the first request is a close of
    // the instance's windows; without windows, and with `busName` (the application's ID), the
    // program's own Quit over the session bus (see `askToQuitOverBus`); else SIGTERM to its
    // programs.
    static std::shared_ptr<InstanceQuit> start(const ProcFs& procFs,
                                               std::vector<InstanceMember> members,
                                               std::chrono::milliseconds limit,
                                               std::optional<std::string> display = std::nullopt,
                                               std::optional<std::string> busName = std::nullopt);
    // How long a program whose windows all closed may run on before it is asked with SIGTERM:
    // time to save and end (Mousepad takes 2 s), not to stay in the tray.
    static constexpr std::chrono::milliseconds kWindowlessGrace{5000};
    // Every process of the instance has ended, or the time limit passed.
    bool finished() const;

    struct Target;
    explicit InstanceQuit(std::shared_ptr<std::vector<Target>> targets);

private:
    std::shared_ptr<std::vector<Target>> targets_;
    std::atomic<bool> finished_{false};
};

} // namespace meridel::linux_platform
