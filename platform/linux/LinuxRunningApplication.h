#pragma once

#include <atomic>
#include <cstdint>

#include "ProcFs.h"
#include "RunningApplication.h"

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
    };

    LinuxRunningApplication(ProcFs procFs, Details details);

    ProcessIdentifier processIdentifier() const override { return details_.pid; }
    std::optional<std::string> bundleIdentifier() const override {
        return details_.bundleIdentifier;
    }
    std::optional<std::filesystem::path> bundleURL() const override { return details_.bundleURL; }
    std::optional<std::chrono::system_clock::time_point> launchDate() const override {
        return details_.launchDate;
    }
    // True once the process is gone, a zombie, or its id belongs to a newer process.
    bool isTerminated() const override;
    // SIGTERM through a pidfd, which can never reach a process that reused the id.
    bool terminate() override;

    std::uint64_t startTicks() const { return details_.startTicks; }
    // Records that the process ended (the monitor learned it from the process's pidfd).
    void markTerminated() { terminated_ = true; }

private:
    ProcFs procFs_;
    Details details_;
    mutable std::atomic<bool> terminated_{false};
};

} // namespace meridel::linux_platform
