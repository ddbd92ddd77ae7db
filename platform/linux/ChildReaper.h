#pragma once

#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "UniqueFd.h"
#include "WakeSignal.h"

namespace meridel::linux_platform {

// Waits for the children Meridel started, on a thread of its own, so that none is left a zombie
// while Meridel runs. Each child is watched through a pidfd; one for which none can be opened
// (no descriptor left, an old kernel) is asked after by its id a few times a second until it
// has ended.
class ChildReaper {
public:
    ChildReaper();
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Takes the child into care; it is reaped as soon as it ends.
    void adopt(pid_t child);
    // How many children are still being watched.
    std::size_t watchedCount();

private:
    void run();
    void reapChildrenWithoutPidfd();
    void waitFailed(int error);

    // How often children without a pidfd are asked after, in milliseconds.
    static constexpr int kAskInterval = 250;

    std::mutex mutex_;
    std::vector<UniqueFd> pidfds_;
    std::vector<pid_t> withoutPidfd_;
    WakeSignal wake_{"the reaper of started programs"};
    int waitFailure_ = 0; // the last failure of the wait, told once; 0 while none
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace meridel::linux_platform
