#include "processes/ChildReaper.h"

#include "processes/Pidfd.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "processes/ProcFs.h"

namespace meridel::linux_platform {

ChildReaper::ChildReaper(AdoptsOrphans adoptsOrphans) {
    if (adoptsOrphans == AdoptsOrphans::yes) {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0)
            adoptsOrphans_ = true;
        else
            std::fprintf(stderr,
                         "Meridel: programs that a launch starts detached cannot be kept "
                         "(%s)\n",
                         std::strerror(errno));
    }
    thread_ = std::thread([this] { run(); });
}

ChildReaper::~ChildReaper() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.wake();
    thread_.join();
    // Orphans from now on go to init again, which reaps them.
    if (adoptsOrphans_)
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

void ChildReaper::adopt(pid_t child) {
    UniqueFd pidfd(openPidfd(child));
    {
        const std::lock_guard lock(mutex_);
        if (pidfd)
            pidfds_.push_back({child, std::move(pidfd)});
        else
            withoutPidfd_.push_back(child);
    }
    wake_.wake();
}

std::size_t ChildReaper::watchedCount() {
    const std::lock_guard lock(mutex_);
    return pidfds_.size() + withoutPidfd_.size();
}

void ChildReaper::reapChildrenWithoutPidfd() {
    const std::lock_guard lock(mutex_);
    // The id stays this child's until it is reaped, so asking by id reaches no other process.
    std::erase_if(withoutPidfd_, [](pid_t child) {
        const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
        return reaped == child || (reaped < 0 && errno == ECHILD);
    });
}

bool ChildReaper::adoptOrphans() {
    if (!adoptsOrphans_)
        return true;
    const pid_t self = ::getpid();
    const ProcFs procFs;
    const auto ownSession = ::getsid(0);
    const std::vector<pid_t> children = procFs.taskChildren(self);
    for (const pid_t child : children) {
        {
            const std::lock_guard lock(mutex_);
            const bool known =
                std::any_of(pidfds_.begin(), pidfds_.end(),
                            [&](const Watched& watched) { return watched.pid == child; }) ||
                std::find(withoutPidfd_.begin(), withoutPidfd_.end(), child) != withoutPidfd_.end();
            if (known)
                continue;
        }
        // The pidfd first, so that what is read next is this child's: a child's id stays its
        // own until it is reaped, and only this process reaps it.
        UniqueFd pidfd(openPidfd(child));
        const auto stat = procFs.stat(child);
        if (!pidfd || !stat || stat->parent != self || ::getsid(child) == ownSession)
            continue;
        const std::lock_guard lock(mutex_);
        pidfds_.push_back({child, std::move(pidfd)});
    }
    return !children.empty();
}

void ChildReaper::run() {
    ::pthread_setname_np(::pthread_self(), "child reaper");
    for (;;) {
        std::vector<pollfd> watched;
        int timeout = -1;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            watched.push_back({wake_.fd(), POLLIN, 0});
            for (const auto& child : pidfds_)
                watched.push_back({child.pidfd.get(), POLLIN, 0});
            if (adoptsOrphans_)
                timeout =
                    hasChildren_ || !pidfds_.empty() ? kOrphanInterval : kChildlessOrphanInterval;
            if (!withoutPidfd_.empty())
                timeout = kAskInterval;
        }
        const auto waited = wake_.wait(watched, timeout, kAfterFailedWait);
        if (waited == WakeSignal::Wait::interrupted)
            continue;
        // After a failed wait every child is asked directly instead.
        const bool failed = waited == WakeSignal::Wait::failed;
        const bool timedOut =
            !failed && std::none_of(watched.begin(), watched.end(),
                                    [](const pollfd& entry) { return entry.revents != 0; });
        if (failed)
            for (auto& entry : watched)
                entry.revents = POLLIN;
        reapChildrenWithoutPidfd();
        bool anEnd = timedOut; // the orphans' turn came
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            siginfo_t info{};
            if (::waitid(P_PIDFD, static_cast<id_t>(watched[i].fd), &info, WEXITED | WNOHANG) ==
                    0 &&
                info.si_pid == 0)
                continue; // still running
            anEnd = true;
            const std::lock_guard lock(mutex_);
            std::erase_if(pidfds_,
                          [&](const Watched& child) { return child.pidfd.get() == watched[i].fd; });
        }
        // A child that ended may have left children of its own to this process.
        if (anEnd)
            hasChildren_ = adoptOrphans();
    }
}

} // namespace meridel::linux_platform
