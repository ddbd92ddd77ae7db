#pragma once

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace meridel::linux_platform {

// Direct system calls: glibc 2.36's <sys/pidfd.h> declares these without C linkage.

// A file descriptor that refers to the process `pid` for good, close-on-exec; -1 with errno.
inline int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Whether the process of the pidfd has ended (the pidfd reads as ready).
inline bool hasEnded(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

// Sends `signal` to the process of the pidfd; 0 on success, -1 with errno.
inline int sendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace meridel::linux_platform
