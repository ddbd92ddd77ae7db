#pragma once

#include "processes/Pidfd.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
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

// From now on, in this process: making an eventfd, an inotify instance, a pidfd or a
// close-on-exec non-blocking pipe fails with EMFILE, as when no descriptor is left. Everything
// else (a plain pipe, which the sanitizers' runtime makes for its own checks, any open) works.
// For good: call it only in a child process. False when the filter cannot be installed.
inline bool failWakeAndWatchDescriptors() {
    constexpr unsigned kFail = SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_eventfd2, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_inotify_init1, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_open, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pipe2, 2, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, kFail),
        // pipe2: only with the flags of a wake-up pipe.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_CLOEXEC | O_NONBLOCK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kFail),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof *filter), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// What a child process ran through `body` came to: whether it ended in time, how, and what it
// wrote to its standard error.
struct ChildOutcome {
    bool ended = false;
    int status = 0;
    std::string told;
    bool exitedCleanly() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs `body` in a child process of its own, which is killed should it not end in time; the
// child exits with status 0 when `body` returns true.
inline ChildOutcome runInChild(const std::function<bool()>& body,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ChildOutcome outcome;
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(told[1], STDERR_FILENO);
        ::_exit(body() ? 0 : 1);
    }
    ::close(told[1]);
    if (child < 0) {
        ::close(told[0]);
        return outcome;
    }
    outcome.ended = waitForExit(child, timeout);
    if (!outcome.ended)
        ::kill(child, SIGKILL);
    ::waitpid(child, &outcome.status, 0);
    char buffer[512];
    for (ssize_t count; (count = ::read(told[0], buffer, sizeof buffer)) > 0;)
        outcome.told.append(buffer, static_cast<std::size_t>(count));
    ::close(told[0]);
    return outcome;
}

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
