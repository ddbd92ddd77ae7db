#include "ChildReaper.h"

#include "Pidfd.h"
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meridel::linux_platform {

ChildReaper::ChildReaper() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

ChildReaper::~ChildReaper() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    for (const int fd : pidfds_)
        ::close(fd);
    ::close(wakeFd_);
}

void ChildReaper::adopt(pid_t child) {
    const int pidfd = openPidfd(child);
    if (pidfd < 0) {
        // No pidfd (an old kernel): wait on the id itself, without blocking.
        ::waitpid(child, nullptr, WNOHANG);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        pidfds_.push_back(pidfd);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

std::size_t ChildReaper::watchedCount() {
    const std::lock_guard lock(mutex_);
    return pidfds_.size();
}

void ChildReaper::run() {
    for (;;) {
        std::vector<pollfd> watched;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            watched.push_back({wakeFd_, POLLIN, 0});
            for (const int fd : pidfds_)
                watched.push_back({fd, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            siginfo_t info{};
            ::waitid(P_PIDFD, static_cast<id_t>(watched[i].fd), &info, WEXITED | WNOHANG);
            const std::lock_guard lock(mutex_);
            std::erase(pidfds_, watched[i].fd);
            ::close(watched[i].fd);
        }
    }
}

} // namespace meridel::linux_platform
