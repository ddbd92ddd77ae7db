#pragma once

#include <functional>
#include <mutex>
#include <signal.h>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "UniqueFd.h"
#include "processes/WakeSignal.h"

namespace meridel::linux_platform {

// Waits for the children Meridel started, on a thread of its own, so that none is left a zombie
// while Meridel runs. Each child is watched through a pidfd; one for which none can be opened
// (no descriptor left, an old kernel) is asked after by its id a few times a second until it
// has ended.
//
// As a child subreaper (`AdoptsOrphans::yes`), Meridel stays the ancestor of everything its
// launches start: a launcher that starts its program detached and exits leaves the program to
// Meridel rather than to init, so the launch's processes can still be told and reaped. Those
// orphans (children in a session other than Meridel's own, which Qt's child processes share)
// are taken into care too, whenever a watched child ends and every few seconds; once a minute
// only while Meridel has no child at all, since only a descendant can be re-parented to it.
class ChildReaper {
public:
    enum class AdoptsOrphans { no, yes };

    explicit ChildReaper(AdoptsOrphans adoptsOrphans = AdoptsOrphans::no);
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Told how a child ended, on the reaper's thread, just before it is reaped.
    using EndObserver = std::function<void(const siginfo_t& ended)>;

    // Takes the child into care; it is reaped as soon as it ends, after `onEnd` was told.
    void adopt(pid_t child, EndObserver onEnd = {});

    // Held from before a child is started until it is adopted: meanwhile the sweep for
    // re-parented children takes no child in. A child started in a session of its own looks
    // like one, and taken in without its observer it would be reaped with its end untold.
    class ExpectedChild {
    public:
        explicit ExpectedChild(ChildReaper& reaper);
        ~ExpectedChild();
        ExpectedChild(const ExpectedChild&) = delete;
        ExpectedChild& operator=(const ExpectedChild&) = delete;

    private:
        ChildReaper& reaper_;
    };
    // Work to do on the reaper's thread whenever a child ends and every few seconds while
    // children run (set before the first child is adopted).
    void setHousekeeping(std::function<void()> work);
    // How many children are still being watched.
    std::size_t watchedCount();

private:
    void run();
    void reapChildrenWithoutPidfd();
    // Takes in every child of this process that was re-parented to it (see above). Returns
    // whether this process has any child at all.
    bool adoptOrphans();

    // How often children without a pidfd are asked after, in milliseconds.
    static constexpr int kAskInterval = 250;
    // How often re-parented children are looked for when no watched child ended, in ms.
    static constexpr int kOrphanInterval = 5000;
    // The same while this process has no child: one started since by other means than `adopt`
    // (Qt's own) could still leave one.
    static constexpr int kChildlessOrphanInterval = 60000;
    bool hasChildren_ = true; // the reaper thread's own
    int expected_ = 0;        // children about to be adopted (under the lock)
    // The pause after a wait that failed, before every child is asked directly, in ms.
    static constexpr int kAfterFailedWait = 1000;

    std::mutex mutex_;
    struct Watched {
        pid_t pid = 0;
        UniqueFd pidfd;
        EndObserver onEnd;
    };
    std::vector<Watched> pidfds_;
    std::vector<Watched> withoutPidfd_;
    WakeSignal wake_{"the reaper of started programs", "waiting for started programs failed",
                     "they are looked after once a second"};
    bool stopping_ = false;
    std::function<void()> housekeeping_;
    bool adoptsOrphans_ = false;
    std::thread thread_;
};

} // namespace meridel::linux_platform
