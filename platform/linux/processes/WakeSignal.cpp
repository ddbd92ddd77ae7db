/*
 * Carries wake-ups over a descriptor: a wake writes to it, which ends the waiting thread's poll,
 * and the wait then reads it empty so that the next poll blocks again. An eventfd serves as both
 * ends and leaves `write_` empty, which is how the other methods tell it from a pipe. Wakes that
 * come before a drain merge into one.
 */
#include "processes/WakeSignal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace meridel::linux_platform {

WakeSignal::WakeSignal(const char* owner, const char* waitFailed, const char* instead, Poll poll)
    : waitFailed_(waitFailed), instead_(instead), poll_(poll),
      read_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (read_)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_.reset(ends[0]);
        write_.reset(ends[1]);
        return;
    }
    std::fprintf(stderr, "Meridel: %s cannot be woken (%s); it looks again every %d ms instead\n",
                 owner, std::strerror(errno), kWaitWithoutDescriptor);
}

int WakeSignal::waitLimit(int timeout) const {
    if (read_)
        return timeout;
    // Without a descriptor, -1 and 5000 both become 100, while 30 stays 30.
    return timeout < 0 ? kWaitWithoutDescriptor : std::min(timeout, kWaitWithoutDescriptor);
}

void WakeSignal::wake() {
    const std::uint64_t one = 1;
    const int fd = write_ ? write_.get() : read_.get();
    // An eventfd takes a whole 8-byte count, the pipe a single byte. A full pipe refuses the
    // write, but what it holds already wakes the poll.
    if (fd >= 0) [[maybe_unused]]
        const auto written = ::write(fd, &one, write_ ? 1 : sizeof one);
}

WakeSignal::Wait WakeSignal::wait(std::vector<pollfd>& watched, int timeout, int pause) {
    const auto nothingReady = [&] {
        for (auto& entry : watched)
            entry.revents = 0;
    };
    if (poll_(watched.data(), watched.size(), waitLimit(timeout)) >= 0) {
        waitFailure_ = 0;
        if (watched.front().revents & POLLIN)
            drain();
        return Wait::ready;
    }
    const int error = errno;
    // A failed poll may leave the previous wait's events in the entries, which the caller would
    // take for new ones.
    nothingReady();
    if (error == EINTR)
        return Wait::interrupted;
    if (error != waitFailure_)
        std::fprintf(stderr, "Meridel: %s (%s); %s\n", waitFailed_, std::strerror(error), instead_);
    waitFailure_ = error;
    // A pause that a wake, a stop request, still ends at once.
    pollfd self{read_.get(), POLLIN, 0};
    if (poll_(&self, 1, waitLimit(pause)) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(waitLimit(pause)));
    drain();
    return Wait::failed;
}

void WakeSignal::drain() {
    if (!read_)
        return;
    char buffer[64];
    // Ends because the descriptor is non-blocking: once it is empty, the read fails instead of
    // waiting.
    while (::read(read_.get(), buffer, write_ ? sizeof buffer : sizeof(std::uint64_t)) > 0) {
    }
}

} // namespace meridel::linux_platform
