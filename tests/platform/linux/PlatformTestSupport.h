#pragma once

#include "Pidfd.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace meridel::testing {

// Waits until `condition` holds, looking again every few milliseconds; false on time-out.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits for a process to end (not necessarily to be reaped) through its pidfd.
inline bool waitForExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const int fd = linux_platform::openPidfd(pid);
    if (fd < 0)
        return true; // already gone
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    ::close(fd);
    return ready == 1;
}

// Lowers this process's limit of open descriptors for the life of the object: to `limit`, or by
// default to the descriptors open now, so that no new one can be made (EMFILE).
class DescriptorLimit {
public:
    explicit DescriptorLimit(std::optional<rlim_t> limit = std::nullopt) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit lowered = old_;
        if (limit) {
            lowered.rlim_cur = *limit;
        } else {
            const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowestFree);
            lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        }
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit old_{};
};

// Sends SIGKILL to processes a test started, when the test ends.
class ProcessReaperGuard {
public:
    void add(pid_t pid) { pids_.push_back(pid); }
    ~ProcessReaperGuard() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
    }

private:
    std::vector<pid_t> pids_;
};

} // namespace meridel::testing
