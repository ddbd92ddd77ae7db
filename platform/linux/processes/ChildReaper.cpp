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

void ChildReaper::adopt(pid_t child, EndObserver onEnd) {
    UniqueFd pidfd(openPidfd(child));
    {
        const std::lock_guard lock(mutex_);
        if (pidfd)
            pidfds_.push_back({child, std::move(pidfd), std::move(onEnd)});
        else
            withoutPidfd_.push_back({child, UniqueFd(), std::move(onEnd)});
    }
    wake_.wake();
}

ChildReaper::ExpectedChild::ExpectedChild(ChildReaper& reaper) : reaper_(reaper) {
    const std::lock_guard lock(reaper_.mutex_);
    ++reaper_.expected_;
}

ChildReaper::ExpectedChild::~ExpectedChild() {
    const std::lock_guard lock(reaper_.mutex_);
    --reaper_.expected_;
}

void ChildReaper::setHousekeeping(std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    housekeeping_ = std::move(work);
}

std::size_t ChildReaper::watchedCount() {
    const std::lock_guard lock(mutex_);
    return pidfds_.size() + withoutPidfd_.size();
}

void ChildReaper::reapChildrenWithoutPidfd() {
    const std::lock_guard lock(mutex_);
    // The id stays this child's until it is reaped, so asking by id reaches no other process.
    std::erase_if(withoutPidfd_, [](const Watched& child) {
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT) ==
            0) {
            if (ended.si_pid == 0)
                return false; // still running
            if (child.onEnd)
                child.onEnd(ended);
        }
        const pid_t reaped = ::waitpid(child.pid, nullptr, WNOHANG);
        return reaped == child.pid || (reaped < 0 && errno == ECHILD);
    });
}

bool ChildReaper::adoptOrphans() {
    if (!adoptsOrphans_)
        return true;
    const pid_t self = ::getpid();
    const ProcFs procFs;
    const auto ownSession = ::getsid(0);
    const std::vector<pid_t> children = procFs.taskChildren(self);
    // Under the lock: a child adopted meanwhile is known.
    const auto known = [&](pid_t child) {
        return std::any_of(pidfds_.begin(), pidfds_.end(),
                           [&](const Watched& watched) { return watched.pid == child; }) ||
               std::any_of(withoutPidfd_.begin(), withoutPidfd_.end(),
                           [&](const Watched& watched) { return watched.pid == child; });
    };
    for (const pid_t child : children) {
        {
            const std::lock_guard lock(mutex_);
            if (expected_ > 0)
                break; // one of them may be a start about to be adopted: the next sweep
            if (known(child))
                continue;
        }
        // The pidfd first, so that what is read next is this child's: a child's id stays its
        // own until it is reaped, and only this process reaps it.
        UniqueFd pidfd(openPidfd(child));
        const auto stat = procFs.stat(child);
        if (!pidfd || !stat || stat->parent != self || ::getsid(child) == ownSession)
            continue;
        const std::lock_guard lock(mutex_);
        if (expected_ > 0)
            break;
        if (!known(child))
            pidfds_.push_back({child, std::move(pidfd), {}});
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
            // Looked at first and reaped after, so that whoever is told of the end has its
            // status once the child is gone.
            siginfo_t info{};
            const int fd = watched[i].fd;
            if (::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == 0)
                continue; // still running
            EndObserver onEnd;
            {
                const std::lock_guard lock(mutex_);
                for (auto& child : pidfds_)
                    if (child.pidfd.get() == fd)
                        onEnd = std::move(child.onEnd);
            }
            if (onEnd && info.si_pid != 0)
                onEnd(info);
            ::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
            anEnd = true;
            const std::lock_guard lock(mutex_);
            std::erase_if(pidfds_, [&](const Watched& child) { return child.pidfd.get() == fd; });
        }
        // A child that ended may have left children of its own to this process.
        if (anEnd) {
            hasChildren_ = adoptOrphans();
            std::function<void()> housekeeping;
            {
                const std::lock_guard lock(mutex_);
                housekeeping = housekeeping_;
            }
            if (housekeeping)
                housekeeping();
        }
    }
}

} // namespace meridel::linux_platform
