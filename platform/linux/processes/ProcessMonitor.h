#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "UniqueFd.h"
#include "processes/ProcessTable.h"
#include "processes/WakeSignal.h"
#include "services/Workspace.h"

namespace meridel::linux_platform {

// Reports every start and end of a bundle process of the user, from a thread of its own:
// - inotify IN_OPEN on the executables of watched bundles fires within about a millisecond of
//   their exec; the new process is then looked for at once and again a few milliseconds later,
//   since /proc/PID/exe may still name the parent's program while exec is under way;
// - a light scan of /proc (the list of ids only, new ids examined) catches every other start;
//   while no process is created (the newest id in loadavg stays) it does not even list them,
//   and the scans come ever less often, down to one in eight intervals, until one finds a new
//   process or a notice comes (an idle desktop's monitor then wakes an eighth as often; the
//   model's reconciliation, every two seconds, still lists /proc as soon as a process is new);
// - a pidfd per bundle process reports its end at once; the end of an instance asked to quit is
//   reported once all of it has ended.
// Processes that already run when the monitor starts are not reported as launches.
class ProcessMonitor {
public:
    // Called on the monitor's thread.
    using Listener = std::function<void(WorkspaceNotice notice,
                                        const std::shared_ptr<LinuxRunningApplication>&)>;

    // How the monitor waits for its descriptors: poll(2), or a stand-in that fails in tests.
    using Wait = WakeSignal::Poll;

    ProcessMonitor(ProcessTable& table, Listener listener,
                   std::chrono::milliseconds scanInterval = std::chrono::milliseconds(500),
                   Wait wait = ::poll);
    ~ProcessMonitor();
    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    // Bundles whose launches are to be noticed fastest; replaces the previous list.
    void watchBundles(const std::vector<std::filesystem::path>& bundles);

    // What the monitor's thread has done since it started, for tests and the resident-usage
    // report: how often it woke, listed /proc, acted on an open of a watched program, and read
    // the applications' programs anew.
    struct Statistics {
        std::uint64_t wakeUps = 0;
        std::uint64_t scans = 0;
        std::uint64_t notices = 0;
        std::uint64_t relearns = 0;
    };
    Statistics statistics() const;

private:
    struct Known {
        std::uint64_t startTicks = 0;
        std::shared_ptr<LinuxRunningApplication> handle; // null: not a bundle process
        UniqueFd pidfd;
        bool foreign = false;   // another user's: never examined
        bool undecided = false; // examined before its exec completed: looked at again
        // The program file it ran when last examined: an exec changes it.
        std::pair<dev_t, ino_t> program{};
    };

    void run();
    // When the periodic scan `interval` from now is due.
    static std::chrono::steady_clock::time_point alignedScan(std::chrono::milliseconds interval);
    // Returns whether /proc was listed: false when nothing could have changed.
    bool scan(bool reexamineAll, bool report);
    // `user`, for a process seen for the first time: the user whose processes are examined; one
    // of another user is remembered as foreign.
    // `look`: the scan's, shared by the processes it examines.
    void examine(ProcessSnapshot& look, pid_t pid, Known* known, bool report,
                 std::optional<uid_t> user = std::nullopt);
    void ended(pid_t pid);
    void rearmWatches();
    // Reads the queued inotify events. `ownOpens`: the monitor has just read the watched
    // programs itself, so opens in the queue lead to one look at the processes, not a burst.
    void drainInotify(bool ownOpens);
    void wake();

    ProcessTable& table_;
    Listener listener_;
    std::chrono::milliseconds scanInterval_;

    // Shared with the main thread.
    std::mutex mutex_;
    std::vector<std::filesystem::path> watchedBundles_;
    bool watchesChanged_ = false;
    bool stopping_ = false;

    WakeSignal wake_;
    // The monitor thread's own.
    UniqueFd inotifyFd_;
    std::map<int, std::filesystem::path> watches_;
    std::map<pid_t, Known> known_;
    // The newest process id at the last scan, and whether that scan left processes to look at
    // again (young ones, undecided ones, bundle processes without a pidfd).
    std::optional<pid_t> newestAtLastScan_;
    bool lastScanLeftWork_ = true;
    // The time to the next periodic scan: doubled after a scan with nothing to do, up to
    // kQuietScans intervals, and back to one interval after anything else.
    std::chrono::milliseconds nextInterval_{0};
    static constexpr int kQuietScans = 8;
    std::vector<std::chrono::steady_clock::time_point> rechecks_;
    // When an open of a watched program last led to a look at the processes: opens closer
    // together than kNoticeGap share it.
    std::chrono::steady_clock::time_point lastNoticeScan_{};
    static constexpr std::chrono::milliseconds kNoticeGap{5};
    // Instances asked to quit whose root ended before the rest of them: their end is told once
    // the whole instance has ended.
    std::vector<std::shared_ptr<LinuxRunningApplication>> endsToTell_;
    // An application's process ended: the helpers it started may be instances now.
    bool helpersToRecheck_ = false;
    // How often those are looked at.
    static constexpr std::chrono::milliseconds kQuitCheckInterval{10};
    // Written by the monitor's thread, read by anyone.
    struct AtomicStatistics {
        std::atomic<std::uint64_t> wakeUps{0};
        std::atomic<std::uint64_t> scans{0};
        std::atomic<std::uint64_t> notices{0};
        std::atomic<std::uint64_t> relearns{0};
    } statistics_;
    std::thread thread_;
};

} // namespace meridel::linux_platform
