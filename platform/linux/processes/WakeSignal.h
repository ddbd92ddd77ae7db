#pragma once

#include "UniqueFd.h"

namespace meridel::linux_platform {

// Wakes a thread that waits in poll(2), from another thread: an eventfd, else a pipe. Where
// neither can be made (no descriptor left), the waiting thread has nothing to poll for it, so it
// waits only so long at a time (`waitLimit`) and still sees a stop request. That is told once on
// standard error.
class WakeSignal {
public:
    // `owner` names the waiting thread's work in what is told.
    explicit WakeSignal(const char* owner);
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // The descriptor to poll for POLLIN; -1 when there is none.
    int fd() const { return read_.get(); }
    explicit operator bool() const { return static_cast<bool>(read_); }

    // The time limit for a wait that wants `timeout` milliseconds (-1: none): the same with a
    // descriptor, at most `kWaitWithoutDescriptor` without one.
    int waitLimit(int timeout) const;

    void wake();
    // Takes the wake-ups away once the waiting thread has seen them.
    void drain();

    static constexpr int kWaitWithoutDescriptor = 100;

private:
    UniqueFd read_;
    UniqueFd write_; // the pipe's other end; none for an eventfd
};

} // namespace meridel::linux_platform
