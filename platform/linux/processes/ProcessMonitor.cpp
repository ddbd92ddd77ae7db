#include "processes/ProcessMonitor.h"

#include "processes/Pidfd.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "entries/ApplicationPrograms.h"
#include "processes/ProcessClock.h"
#include "services/Scheduler.h"

namespace meridel::linux_platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After an exec of a watched executable is noticed, the new process is looked for again at
// these delays: exec may still be under way at the first look.
constexpr milliseconds kRecheckDelays[] = {milliseconds(2), milliseconds(10), milliseconds(50)};

} // namespace

ProcessMonitor::ProcessMonitor(ProcessTable& table, Listener listener, milliseconds scanInterval,
                               Wait wait)
    : table_(table), listener_(std::move(listener)), scanInterval_(scanInterval),
      // Waiting on every pidfd fails with more of them than the descriptor limit allows, or
      // without memory. The monitor goes on: the scans still see every start and end, only
      // later.
      wake_("the process monitor", "waiting for process notices failed",
            "ends are noticed at the next scan", wait),
      inotifyFd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (!inotifyFd_)
        std::fprintf(stderr,
                     "Meridel: launches cannot be watched for (%s); they are noticed at the "
                     "next scan\n",
                     std::strerror(errno));
    nextInterval_ = scanInterval_;
    // What runs now is the starting point, not a launch.
    scan(false, false);
    thread_ = std::thread([this] { run(); });
}

ProcessMonitor::~ProcessMonitor() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
}

void ProcessMonitor::watchBundles(const std::vector<std::filesystem::path>& bundles) {
    {
        const std::lock_guard lock(mutex_);
        watchedBundles_ = bundles;
        watchesChanged_ = true;
    }
    wake();
}

ProcessMonitor::Statistics ProcessMonitor::statistics() const {
    return {statistics_.wakeUps.load(), statistics_.scans.load(), statistics_.notices.load(),
            statistics_.relearns.load()};
}

void ProcessMonitor::wake() {
    wake_.wake();
}

void ProcessMonitor::rearmWatches() {
    std::vector<std::filesystem::path> bundles;
    {
        const std::lock_guard lock(mutex_);
        bundles = watchedBundles_;
        watchesChanged_ = false;
    }
    if (!inotifyFd_)
        return;
    // Only the watches that change are added or removed. Adding a watch to a file watched
    // already gives back the same descriptor, and removing one makes the kernel queue
    // IN_IGNORED for it: removing and adding every watch anew would tell of a replaced program
    // at every change of the list, and relearning it would change the list again.
    std::map<int, std::filesystem::path> armed;
    for (const auto& bundle : bundles) {
        // Every program of the application: a wrapper script's own program too, so a direct
        // start of it is noticed at its exec as well.
        for (const auto& program : applicationSignals(bundle).programs) {
            // The watch follows a symbolic link to the program it names. IN_ATTRIB tells of a
            // program replaced while it still runs (its link count dropped): an upgrade.
            const int descriptor =
                ::inotify_add_watch(inotifyFd_.get(), program.c_str(),
                                    IN_OPEN | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
            if (descriptor >= 0)
                armed.emplace(descriptor, program);
        }
    }
    for (const auto& [descriptor, program] : watches_)
        if (!armed.count(descriptor))
            ::inotify_rm_watch(inotifyFd_.get(), descriptor);
    watches_ = std::move(armed);
    // Reading the programs above opened them: those opens are the monitor's own, not starts.
    drainInotify(true);
}

void ProcessMonitor::drainInotify(bool ownOpens) {
    alignas(inotify_event) char buffer[4096];
    bool opened = false;
    bool replaced = false;
    for (;;) {
        const ssize_t count = ::read(inotifyFd_.get(), buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // A watch removed since (its IN_IGNORED comes after the removal) tells nothing.
            const auto watch = watches_.find(event->wd);
            if (watch == watches_.end())
                continue;
            if (event->mask & IN_OPEN)
                opened = true;
            if (event->mask & (IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                replaced = true;
            if (event->mask & IN_IGNORED)
                watches_.erase(watch); // the kernel has dropped it
        }
    }
    if (replaced) {
        // A program was replaced (an update): learn the new file's identity and watch it.
        ++statistics_.relearns;
        table_.relearnKnownPrograms();
        const std::lock_guard lock(mutex_);
        watchesChanged_ = true;
    }
    if (opened && ownOpens) {
        // Whoever else opened a program meanwhile is looked for once: a start is never missed
        // for the monitor's own reading, and its own reading never wakes it again.
        scan(true, true);
        opened = false;
    }
    if (opened) {
        ++statistics_.notices;
        // Opens in quick succession (several programs of a start, or a reader of the file)
        // share one burst of looks: the rechecks due are kept, none is added twice.
        const auto now = Clock::now();
        if (now - lastNoticeScan_ >= kNoticeGap) {
            lastNoticeScan_ = now;
            scan(true, true);
        } else {
            rechecks_.push_back(lastNoticeScan_ + kNoticeGap);
        }
        for (const auto delay : kRecheckDelays)
            rechecks_.push_back(now + delay);
        std::sort(rechecks_.begin(), rechecks_.end());
        // Rechecks closer together than the gap are one.
        std::vector<Clock::time_point> merged;
        for (const auto t : rechecks_)
            if (merged.empty() || t - merged.back() >= kNoticeGap)
                merged.push_back(t);
        rechecks_ = std::move(merged);
    }
}

void ProcessMonitor::examine(ProcessSnapshot& look, pid_t pid, Known* known, bool report,
                             std::optional<uid_t> user) {
    const auto& procFs = table_.procFs();
    // A process examined before is the user's: its owner is read again only when its id now
    // belongs to another process.
    bool foreign = false;
    const ProcessInfo* info =
        known ? look.readSeen(pid, ::getuid(), known->startTicks, &foreign) : look.read(pid);
    if (foreign) {
        *known = Known{0, nullptr, UniqueFd(), true, false, {}};
        return;
    }
    if (!info)
        return;
    if (user && info->uid != *user) {
        // Another user's process, seen for the first time: remembered, never examined again.
        known_[pid] = Known{0, nullptr, UniqueFd(), true, false, {}};
        return;
    }
    Known& entry = known ? *known : known_[pid];
    entry.startTicks = info->stat.startTicks;
    entry.program = {info->executableDevice, info->executableInode};
    bool undecided = false;
    auto handle = table_.examine(look, *info, &undecided);
    entry.undecided = undecided;
    if (!handle)
        return;
    // An application's process is pinned by a pidfd, which tells its end. Opened only now (most
    // processes are nobody's, and this is three calls fewer for each), so it is confirmed to pin
    // the process that was read: an id taken by a newer process has another start time. One that
    // ended meanwhile is looked at afresh at the next scan.
    UniqueFd pidfd(openPidfd(pid));
    const auto pinned = procFs.stat(pid);
    if (!pidfd || !pinned || pinned->startTicks != info->stat.startTicks ||
        (hasEnded(pidfd.get()) && !pinned->isZombie())) {
        known_.erase(pid);
        return;
    }
    entry.handle = handle;
    entry.pidfd = std::move(pidfd);
    if (report)
        listener_(WorkspaceNotice::didLaunch, handle);
}

void ProcessMonitor::ended(pid_t pid) {
    const auto found = known_.find(pid);
    if (found == known_.end())
        return;
    Known known = std::move(found->second);
    known_.erase(found);
    if (known.handle) {
        helpersToRecheck_ = true;
        // How a program Meridel started ended is known before the end is told.
        if (known.pidfd)
            known.handle->learnExit(known.pidfd.get());
        known.handle->markTerminated();
        if (known.handle->isQuitting())
            endsToTell_.push_back(std::move(known.handle));
        else
            listener_(WorkspaceNotice::didTerminate, known.handle);
    }
}

bool ProcessMonitor::scan(bool reexamineAll, bool report) {
    const auto& procFs = table_.procFs();
    // The periodic scan finds nothing when no process was created since the last scan, none
    // of those it saw may still be making its exec, and every end is told by a pidfd: the list
    // of ids, the bulk of an idle monitor's work, is not read then.
    const auto newest = procFs.newestProcessId();
    if (!reexamineAll && newest && newest == newestAtLastScan_ && !lastScanLeftWork_ &&
        !wake_.waitFailing())
        return false;
    newestAtLastScan_ = newest;

    std::vector<pid_t> ids = procFs.processIds();
    std::sort(ids.begin(), ids.end());
    ++statistics_.scans;

    // Gone since the last scan (bundle processes usually report through their pidfd first).
    std::vector<pid_t> gone;
    for (const auto& [pid, known] : known_)
        if (!std::binary_search(ids.begin(), ids.end(), pid))
            gone.push_back(pid);
    for (const pid_t pid : gone)
        ended(pid);
    table_.forgetEnded(ids);

    const uid_t uid = ::getuid();
    // One look for the scan: what the rules read of one process's ancestors and unit serves the
    // others.
    auto look = table_.look();
    for (const pid_t pid : ids) {
        const auto found = known_.find(pid);
        if (found == known_.end()) {
            examine(look, pid, nullptr, report, uid);
            continue;
        }
        Known& known = found->second;
        if (known.handle || known.foreign)
            continue;
        if (known.undecided) {
            examine(look, pid, &known, report);
        } else if (isYoungProcess(known.startTicks)) {
            // Young: what it is may still change with what others do (its starter ends, a
            // desktop moves it into its application's unit), not only with an exec.
            examine(look, pid, &known, report);
        } else if (reexamineAll) {
            // An older process can have started a watched program only by an exec, which
            // changes its program file: the others are not read again.
            const auto program = procFs.executableIdentity(pid);
            if (program && *program != known.program)
                examine(look, pid, &known, report);
        }
    }

    // What the next scan has to look at even if no process is created meanwhile.
    lastScanLeftWork_ = std::any_of(known_.begin(), known_.end(), [](const auto& entry) {
        const Known& known = entry.second;
        if (known.foreign)
            return false;
        if (known.handle)
            return !known.pidfd; // its end shows only in a scan
        return known.undecided || isYoungProcess(known.startTicks);
    });
    return true;
}

Clock::time_point ProcessMonitor::alignedScan(std::chrono::milliseconds interval) {
    // On the program's aligned ticks, where the main thread wakes too.
    return Clock::now() +
           untilAlignedTick(std::chrono::system_clock::now(), interval, interval / 2);
}

void ProcessMonitor::run() {
    ::pthread_setname_np(::pthread_self(), "process monitor");
    auto nextScan = alignedScan(scanInterval_);
    for (;;) {
        bool rearm = false;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            rearm = watchesChanged_;
        }
        if (rearm)
            rearmWatches();
        ++statistics_.wakeUps;

        std::vector<pollfd> watched{{wake_.fd(), POLLIN, 0}, {inotifyFd_.get(), POLLIN, 0}};
        std::vector<pid_t> watchedPids;
        for (const auto& [pid, known] : known_) {
            if (!known.pidfd)
                continue;
            watched.push_back({known.pidfd.get(), POLLIN, 0});
            watchedPids.push_back(pid);
        }

        auto deadline = nextScan;
        for (const auto& recheck : rechecks_)
            deadline = std::min(deadline, recheck);
        if (!endsToTell_.empty())
            deadline = std::min(deadline, Clock::now() + kQuitCheckInterval);
        const auto wait = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        const int timeout = static_cast<int>(std::max<milliseconds::rep>(0, wait.count()) + 1);
        wake_.wait(watched, timeout, timeout);
        if (std::any_of(watched.begin(), watched.end(),
                        [](const pollfd& entry) { return entry.revents != 0; })) {
            // A notice, a launch or an end: something is going on, so the scans come at their
            // own pace again.
            nextInterval_ = scanInterval_;
            nextScan = std::min(nextScan, alignedScan(scanInterval_));
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents & (POLLIN | POLLHUP | POLLERR))
                ended(watchedPids[i - 2]);
        }
        if (watched[1].revents & POLLIN)
            drainInotify(false);
        if (helpersToRecheck_) {
            // A program whose launcher has just ended is now an instance of its own.
            helpersToRecheck_ = false;
            auto look = table_.look();
            for (const pid_t pid : table_.helpersStartedByOthers())
                if (const auto found = known_.find(pid);
                    found != known_.end() && !found->second.handle && !found->second.foreign)
                    examine(look, pid, &found->second, true);
        }
        std::erase_if(endsToTell_, [&](const auto& handle) {
            if (handle->isQuitting())
                return false;
            listener_(WorkspaceNotice::didTerminate, handle);
            return true;
        });

        const auto now = Clock::now();
        const bool recheckDue =
            std::any_of(rechecks_.begin(), rechecks_.end(), [&](auto t) { return t <= now; });
        if (recheckDue) {
            std::erase_if(rechecks_, [&](auto t) { return t <= now; });
            scan(true, true);
        }
        if (now >= nextScan) {
            const bool listed = scan(false, true);
            nextInterval_ =
                listed ? scanInterval_ : std::min(nextInterval_ * 2, scanInterval_ * kQuietScans);
            nextScan = alignedScan(nextInterval_);
        }
    }
}

} // namespace meridel::linux_platform
