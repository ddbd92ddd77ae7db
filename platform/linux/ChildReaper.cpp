#include "ChildReaper.h"

#include "Pidfd.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    [[maybe_unused]] const auto written = ::write(wakeFd_.get(), &one, sizeof one);
    thread_.join();
}

void ChildReaper::adopt(pid_t child) {
    UniqueFd pidfd(openPidfd(child));
    if (!pidfd) {
        // No pidfd (an old kernel): wait on the id itself, without blocking.
        ::waitpid(child, nullptr, WNOHANG);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        pidfds_.push_back(std::move(pidfd));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

std::size_t ChildReaper::watchedCount() {
    const std::lock_guard lock(mutex_);
    return pidfds_.size();
}

void ChildReaper::waitFailed(int error) {
    if (error != waitFailure_)
        std::fprintf(stderr,
                     "Meridel: waiting for started programs failed (%s); they are "
                     "looked after once a second\n",
                     std::strerror(error));
    waitFailure_ = error;
    // A pause that a stop request still ends at once.
    pollfd wake{wakeFd_.get(), POLLIN, 0};
    if (::poll(&wake, 1, 1000) < 0)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void ChildReaper::run() {
    for (;;) {
        std::vector<pollfd> watched;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            watched.push_back({wakeFd_.get(), POLLIN, 0});
            for (const auto& fd : pidfds_)
                watched.push_back({fd.get(), POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            // Every child is then asked directly, after a pause, instead of waiting on them.
            waitFailed(errno);
            for (auto& entry : watched)
                entry.revents = POLLIN;
        } else {
            waitFailure_ = 0;
        }
        if (watched[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd_.get(), &count, sizeof count);
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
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
