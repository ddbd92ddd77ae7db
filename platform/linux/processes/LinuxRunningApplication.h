#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <signal.h>

#include "processes/InstanceTree.h"
#include "processes/ProcFs.h"
#include "services/RunningApplication.h"

namespace meridel::linux_platform {

// A process of an application bundle, identified by process id and start time, so that a reused
// id is never taken for the old process.
class LinuxRunningApplication : public RunningApplication {
public:
    struct Details {
        pid_t pid = 0;
        std::uint64_t startTicks = 0;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::filesystem::path> bundleURL;
        std::optional<std::chrono::system_clock::time_point> launchDate;
        // A Flatpak instance: its root is bubblewrap outside the sandbox, and the quit request
        // goes to the application's process inside.
        bool sandboxed = false;
        // What tells the rest of its instance (the process table's; gone with the table).
        std::weak_ptr<Lineage> lineage = {};
        // Its command line and working folder when first seen: what the start asked for, still
        // known when a launcher has ended by the time a takeover asks.
        std::vector<std::string> firstCommandLine = {};
        std::optional<std::filesystem::path> firstFolder = {};
        std::optional<std::map<std::string, std::string>> firstDisplay = {};
    };

    LinuxRunningApplication(ProcFs procFs, Details details);

    // The display variables a process started its program with, as a start request keeps them.
    static std::optional<std::map<std::string, std::string>> displayOf(const ProcFs& procFs,
                                                                       pid_t pid);

    ProcessIdentifier processIdentifier() const override { return details_.pid; }
    std::optional<std::string> bundleIdentifier() const override {
        return details_.bundleIdentifier;
    }
    std::optional<std::filesystem::path> bundleURL() const override { return details_.bundleURL; }
    std::optional<std::chrono::system_clock::time_point> launchDate() const override {
        return details_.launchDate;
    }
    // True once the process is gone, a zombie, or its id belongs to a newer process; after a
    // request to quit, only once the rest of its instance has ended too (or the time allowed
    // for that has passed).
    bool isTerminated() const override;
    // From /proc/PID/exe, while the process is still this one.
    std::optional<std::string> executableIdentity() const override;
    // From /proc/PID/cmdline and /proc/PID/cwd. A sandboxed instance's command line is the
    // sandbox's, so only its folder is told.
    std::optional<StartRequest> startRequest() const override;
    // By the rules of `isAwaitedByCaller` (WaitingCaller.h), while the process is this one.
    bool isAwaitedByCaller() const override;
    // MERIDEL_MANAGED from /proc/PID/environ, which a launch's processes inherit.
    std::optional<std::string> launchMarker() const override;
    // Quits the whole instance (see `InstanceQuit`): every process its start made, the program
    // before the wrapper that runs it. First its windows on the X display its start was made on
    // (else Meridel's) are asked to close; without windows its Quit over the session bus is
    // asked, under its identifier; with neither each process is asked with SIGTERM through a
    // pidfd, which can never reach a process that reused the id. For a Flatpak instance,
    // only the first process below bubblewrap in its sandbox: bubblewrap ends on SIGTERM and takes
    // the sandbox down with SIGKILL, so the program could not save.
    bool terminate() override;
    // Asked to quit, and the rest of the instance has not ended yet.
    bool isQuitting() const;
    // How long the rest of an instance is waited for after the request to quit.
    static constexpr std::chrono::milliseconds kQuitLimit{8000};

    std::optional<ProcessExit> exitStatus() const override;
    std::optional<ProgramOutput> output() const override;
    // For a process Meridel started: when (for the lifetime told with its end) and where its
    // output goes.
    void setStarted(std::chrono::steady_clock::time_point started,
                    std::optional<ProgramOutput> output);
    // Records how it ended, from a wait for it (the first record stands).
    void recordExit(const siginfo_t& ended);
    // Learns how it ended through its pidfd without reaping it, while it is Meridel's child that
    // the reaper has not taken yet (the reaper records the end before it reaps).
    void learnExit(int pidfd);

    std::uint64_t startTicks() const { return details_.startTicks; }
    bool isSandboxed() const { return details_.sandboxed; }
    // Records that the process ended (the monitor learned it from the process's pidfd).
    void markTerminated() { terminated_ = true; }

private:
    ProcFs procFs_;
    Details details_;
    mutable std::atomic<bool> terminated_{false};
    mutable std::mutex quitMutex_;
    mutable std::mutex exitMutex_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::optional<ProgramOutput> output_;
    std::optional<ProcessExit> exit_;
    std::shared_ptr<InstanceQuit> quit_;
};

// The program's process in the Flatpak sandbox below `root`: the first process, breadth first,
// that runs in a sandbox and is neither bubblewrap nor flatpak. `root` itself when there is none.
pid_t sandboxedProgram(const ProcFs& procFs, pid_t root);

} // namespace meridel::linux_platform
