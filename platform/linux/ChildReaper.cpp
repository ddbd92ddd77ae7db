/*
 * Collects the exits of adopted children on one thread that sleeps in poll. Callers add to two
 * lists under the mutex and then wake that thread, which alone takes entries out. Each pass copies
 * the descriptor numbers under the lock, polls without holding it, and then reaps what has ended.
 * Stopping uses a flag and the same wake.
 */
#include "ChildReaper.h"

#include "Pidfd.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meridel::linux_platform {

ChildReaper::ChildReaper() {
    thread_ = std::thread([this] { run(); });
}

ChildReaper::~ChildReaper() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.wake();
    thread_.join();
}

// The child must not have been reaped yet, or its id could already name another process. One that
// has ended but is still a zombie is fine: its pidfd is readable at once.
void ChildReaper::adopt(pid_t child) {
    UniqueFd pidfd(openPidfd(child));
    {
        const std::lock_guard lock(mutex_);
        if (pidfd)
            pidfds_.push_back(std::move(pidfd));
        else
            withoutPidfd_.push_back(child);
    }
    // The poll under way works on an older copy of the lists and may have no timeout, so without
    // this the new child could go unwatched.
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
        // A result of 0 means still running and keeps the entry; ECHILD means nothing is left to
        // wait for, so the entry goes.
        const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
        return reaped == child || (reaped < 0 && errno == ECHILD);
    });
}

void ChildReaper::waitFailed(int error) {
    // A poll that works resets the stored error, so ENOMEM twice in a row prints one line, while
    // ENOMEM, a success and ENOMEM again print two.
    if (error != waitFailure_)
        std::fprintf(stderr,
                     "Meridel: waiting for started programs failed (%s); they are "
                     "looked after once a second\n",
                     std::strerror(error));
    waitFailure_ = error;
    // A pause that a stop request still ends at once.
    pollfd wake{wake_.fd(), POLLIN, 0};
    if (::poll(&wake, 1, wake_.waitLimit(1000)) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(wake_.waitLimit(1000)));
}

void ChildReaper::run() {
    for (;;) {
        std::vector<pollfd> watched;
        int timeout = -1;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            watched.push_back({wake_.fd(), POLLIN, 0});
            for (const auto& fd : pidfds_)
                watched.push_back({fd.get(), POLLIN, 0});
            if (!withoutPidfd_.empty())
                timeout = kAskInterval;
        }
        if (::poll(watched.data(), watched.size(), wake_.waitLimit(timeout)) < 0) {
            if (errno == EINTR)
                continue;
            // Every child is then asked directly, after a pause, instead of waiting on them.
            waitFailed(errno);
            for (auto& entry : watched)
                entry.revents = POLLIN;
        } else {
            waitFailure_ = 0;
        }
        if (watched[0].revents & POLLIN)
            wake_.drain();
        reapChildrenWithoutPidfd();
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // With WNOHANG, waitid also returns 0 while the child runs, and only the zero si_pid
            // tells the cases apart. A failure such as ECHILD drops the entry too; kept, its
            // readable pidfd would end every later poll at once.
            siginfo_t info{};
            if (::waitid(P_PIDFD, static_cast<id_t>(watched[i].fd), &info, WEXITED | WNOHANG) ==
                    0 &&
                info.si_pid == 0)
                continue; // still running
            const std::lock_guard lock(mutex_);
            std::erase_if(pidfds_, [&](const UniqueFd& fd) { return fd.get() == watched[i].fd; });
        }
    }
}

} // namespace meridel::linux_platform
