#include "LinuxRunningApplication.h"

#include "Pidfd.h"
#include <csignal>
#include <unistd.h>

namespace meridel::linux_platform {

LinuxRunningApplication::LinuxRunningApplication(ProcFs procFs, Details details)
    : procFs_(std::move(procFs)), details_(std::move(details)) {}

bool LinuxRunningApplication::isTerminated() const {
    if (terminated_)
        return true;
    const auto stat = procFs_.stat(details_.pid);
    if (!stat || stat->isZombie() || stat->startTicks != details_.startTicks)
        terminated_ = true;
    return terminated_;
}

bool LinuxRunningApplication::terminate() {
    if (terminated_)
        return false;
    const int pidfd = openPidfd(details_.pid);
    if (pidfd < 0)
        return false;
    // The pidfd now pins whichever process has the id; make sure it is still ours.
    bool sent = false;
    if (!isTerminated())
        sent = sendSignal(pidfd, SIGTERM) == 0;
    ::close(pidfd);
    return sent;
}

} // namespace meridel::linux_platform
