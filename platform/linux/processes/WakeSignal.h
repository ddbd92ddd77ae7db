#pragma once

#include <poll.h>
#include <vector>

#include "UniqueFd.h"

namespace meridel::linux_platform {

// Wakes a thread that waits in poll(2), from another thread: an eventfd, else a pipe. Where
// neither can be made (no descriptor left), the waiting thread has nothing to poll for it, so it
// waits only so long at a time (`waitLimit`) and still sees a stop request. That is told once on
// standard error.
// The waiting thread waits through `wait`, which also carries it through a wait that fails.
class WakeSignal {
public:
    // How the waiting thread polls: poll(2), or a stand-in that fails in tests.
    using Poll = int (*)(pollfd* descriptors, nfds_t count, int timeout);
    // What a wait came to.
    enum class Wait { ready, interrupted, failed };

    // What is told names the waiting thread's work (`owner`), and for a failed wait, what failed
    // (`waitFailed`) and what the thread does instead (`instead`).
    WakeSignal(const char* owner, const char* waitFailed, const char* instead, Poll poll = ::poll);
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // The descriptor to poll for POLLIN; -1 when there is none.
    int fd() const { return read_.get(); }
    explicit operator bool() const { return static_cast<bool>(read_); }

    // The time limit for a wait that wants `timeout` milliseconds (-1: none): the same with a
    // descriptor, at most `kWaitWithoutDescriptor` without one.
    int waitLimit(int timeout) const;

    void wake();

    // Waits until one of `watched` is ready, at most `timeout` milliseconds (-1: none; limited
    // by `waitLimit`). Its first entry is this signal's descriptor, drained when it fired.
    // A wait that fails (more descriptors than the limit allows, no memory) is told on standard
    // error once per error, and followed by a pause of `pause` milliseconds (-1: none, which
    // `waitLimit` bounds) on this signal alone, which a wake still ends. After a failed or
    // interrupted wait no entry shows an event.
    Wait wait(std::vector<pollfd>& watched, int timeout, int pause);
    // Whether the latest wait failed.
    bool waitFailing() const { return waitFailure_ != 0; }

    static constexpr int kWaitWithoutDescriptor = 100;

private:
    // Takes the wake-ups away once the waiting thread has seen them.
    void drain();

    const char* waitFailed_;
    const char* instead_;
    Poll poll_;
    int waitFailure_ = 0; // the latest failure of a wait, told once; 0 while none
    UniqueFd read_;
    UniqueFd write_; // the pipe's other end; none for an eventfd
};

} // namespace meridel::linux_platform
