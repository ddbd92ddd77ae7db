#include "processes/InstanceTree.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <poll.h>
#include <set>
#include <string_view>
#include <thread>

#include "UniqueFd.h"
#include "base/CompatibilityContract.h"
#include "desktop/BusQuit.h"
#include "desktop/SystemdScope.h"
#include "desktop/X11Windows.h"
#include "entries/ApplicationPrograms.h"
#include "processes/Pidfd.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Lineage::record(const ProcessInfo& info, std::optional<fs::path> application) {
    // This process starts every launch and, as their subreaper, adopts what a launcher leaves
    // running (first seen, then, with this process as its parent): it begins no start of an
    // application of its own, though it runs a bundle's program.
    if (info.pid == self_)
        application.reset();
    LineageRecord made{info.stat.startTicks, info.stat.parent, isLaunchIntermediary(info),
                       std::move(application)};
    const std::lock_guard lock(mutex_);
    auto& slot = records_[info.pid];
    // The first look at a process decides its parent; a later look (after an exec) tells what
    // it runs.
    if (slot.startTicks == made.startTicks && slot.parent != 0) {
        slot.intermediary = made.intermediary;
        if (made.application)
            slot.application = std::move(made.application);
        return;
    }
    slot = std::move(made);
}

void Lineage::prune(const std::vector<pid_t>& running) {
    const std::lock_guard lock(mutex_);
    const auto runs = [&](pid_t pid) {
        return std::binary_search(running.begin(), running.end(), pid);
    };
    // What running processes descend from, through records of ended ones.
    std::set<pid_t> kept;
    for (const auto& [pid, record] : records_) {
        if (!runs(pid))
            continue;
        kept.insert(pid);
        pid_t ancestor = record.parent;
        for (int depth = 0; depth < 64; ++depth) {
            const auto found = records_.find(ancestor);
            if (found == records_.end() || runs(ancestor) || !kept.insert(ancestor).second)
                break;
            ancestor = found->second.parent;
        }
    }
    std::erase_if(records_, [&](const auto& entry) { return !kept.count(entry.first); });
}

std::map<pid_t, LineageRecord> Lineage::snapshot() const {
    const std::lock_guard lock(mutex_);
    return records_;
}

bool Lineage::descendsThroughAnotherStart(pid_t pid, std::uint64_t startTicks,
                                          const fs::path& application) const {
    const std::lock_guard lock(mutex_);
    const auto own = records_.find(pid);
    if (own == records_.end() || own->second.startTicks != startTicks)
        return false;
    std::uint64_t below = startTicks;
    pid_t ancestor = own->second.parent;
    for (int depth = 0; depth < 64; ++depth) {
        const auto found = records_.find(ancestor);
        // A parent that started after the process is a newer one with a reused id.
        if (found == records_.end() || found->second.startTicks > below)
            return false;
        const LineageRecord& record = found->second;
        if (record.application == application)
            return false;
        if (record.intermediary || record.application)
            return true;
        below = record.startTicks;
        ancestor = record.parent;
    }
    return false;
}

void Lineage::setClassifier(Classifier classifier) {
    const std::lock_guard lock(classifierMutex_);
    classifier_ = std::move(classifier);
}

std::optional<fs::path> Lineage::applicationOf(const ProcessInfo& info) const {
    // Held while the table classifies, so that the table is not destroyed meanwhile.
    const std::lock_guard lock(classifierMutex_);
    return classifier_ ? classifier_(info) : std::nullopt;
}

namespace {

bool isIntermediaryName(std::string_view name) {
    return programKind(name).is(ProgramRole::launchIntermediary);
}

} // namespace

bool isLaunchIntermediary(const ProcessInfo& info) {
    if (info.executable && isIntermediaryName(info.executable->filename().string()))
        return true;
    // A script run through its "#!" line is named after the script (xdg-open is one); the
    // name holds at most 15 bytes, so a longer one is told by its command line.
    if (isIntermediaryName(info.stat.name))
        return true;
    if (info.executable && isSharedLauncher(*info.executable) && info.arguments.size() >= 2)
        return isIntermediaryName(fs::path(info.arguments[1]).filename().string());
    return false;
}

std::vector<InstanceMember> instanceMembers(const ProcFs& procFs, pid_t root,
                                            std::uint64_t rootStartTicks,
                                            const fs::path& application,
                                            const std::optional<std::string>& applicationId,
                                            const Lineage& lineage) {
    const auto rootInfo = procFs.read(root, false);
    if (!rootInfo || rootInfo->stat.startTicks != rootStartTicks || rootInfo->stat.isZombie())
        return {};
    const auto records = lineage.snapshot();

    std::map<pid_t, ProcessInfo> running;
    for (const pid_t pid : procFs.processIds()) {
        if (pid == root)
            continue;
        auto info = procFs.read(pid, false);
        if (info && info->uid == rootInfo->uid && !info->stat.isZombie())
            running.emplace(pid, std::move(*info));
    }

    // What marks the root's start as one: the desktop's unit, Meridel's launch marker. A unit
    // counts only when it is the application's own: a start made in another application's unit
    // (from a terminal's shell) shares it with that application's processes (the terminal, a
    // server it left running), which are none of this instance.
    std::optional<std::string> unit;
    if (const auto groups = procFs.controlGroups(root))
        if (const auto scope = desktopScope(*groups);
            scope && applicationId && scope->applicationId == *applicationId)
            unit = scope->unit;
    const auto marker = procFs.environmentValue(root, contract::kManagedVariable);

    const auto startOf = [&](pid_t pid) -> std::optional<std::uint64_t> {
        if (pid == root)
            return rootStartTicks;
        if (const auto live = running.find(pid); live != running.end())
            return live->second.stat.startTicks;
        if (const auto record = records.find(pid); record != records.end())
            return record->second.startTicks;
        return std::nullopt;
    };
    // Its parent now, and the one it had when first seen; a parent that started after it is
    // a newer process that took the id.
    const auto parentsOf = [&](pid_t pid) {
        std::vector<pid_t> parents;
        const auto start = startOf(pid);
        if (const auto live = running.find(pid); live != running.end())
            parents.push_back(live->second.stat.parent);
        if (const auto record = records.find(pid);
            record != records.end() && record->second.startTicks == start &&
            std::find(parents.begin(), parents.end(), record->second.parent) == parents.end())
            parents.push_back(record->second.parent);
        std::erase_if(parents, [&](pid_t parent) {
            const auto parentStart = startOf(parent);
            return parent <= 1 || (parentStart && start && *parentStart > *start);
        });
        return parents;
    };
    std::map<pid_t, bool> boundaries;
    const auto isBoundary = [&](pid_t pid) {
        if (const auto known = boundaries.find(pid); known != boundaries.end())
            return known->second;
        bool boundary = false;
        if (const auto live = running.find(pid); live != running.end()) {
            ProcessInfo info = live->second;
            if (info.executable && isSharedLauncher(*info.executable))
                info.arguments = procFs.arguments(pid);
            const auto owner = lineage.applicationOf(info);
            boundary = isLaunchIntermediary(info) || (owner && *owner != application);
        } else if (const auto record = records.find(pid); record != records.end()) {
            boundary = record->second.intermediary ||
                       (record->second.application && *record->second.application != application);
        }
        boundaries[pid] = boundary;
        return boundary;
    };

    std::vector<InstanceMember> members{
        {root, rootStartTicks, 0, rootInfo->executable && isSharedLauncher(*rootInfo->executable)}};
    std::set<pid_t> memberIds{root};
    for (const auto& [pid, info] : running) {
        // Up its lines of descent to the root, through none that begins another's start.
        bool reached = false;
        bool blocked = false;
        std::vector<pid_t> pending{pid};
        std::set<pid_t> visited;
        while (!pending.empty() && !reached && visited.size() < 256) {
            const pid_t at = pending.back();
            pending.pop_back();
            if (!visited.insert(at).second)
                continue;
            if (isBoundary(at)) {
                blocked = true;
                continue;
            }
            for (const pid_t parent : parentsOf(at)) {
                if (parent == root)
                    reached = true;
                else
                    pending.push_back(parent);
            }
        }
        bool sharesStart = false;
        if (!reached && !blocked && (unit || marker)) {
            if (unit)
                if (const auto groups = procFs.controlGroups(pid))
                    if (const auto scope = desktopScope(*groups))
                        sharesStart = scope->unit == *unit;
            if (!sharesStart && marker)
                sharesStart = procFs.environmentValue(pid, contract::kManagedVariable) == marker;
        }
        if (!reached && !sharesStart)
            continue;
        members.push_back(
            {pid, info.stat.startTicks, 0, info.executable && isSharedLauncher(*info.executable)});
        memberIds.insert(pid);
    }
    for (auto& member : members) {
        if (member.pid == root)
            continue;
        for (const pid_t parent : parentsOf(member.pid))
            if (memberIds.count(parent)) {
                member.parent = parent;
                break;
            }
    }
    return members;
}

struct InstanceQuit::Target {
    InstanceMember member;
    UniqueFd pidfd;
    bool asked = false; // written by the quit's thread alone
};

InstanceQuit::InstanceQuit(std::shared_ptr<std::vector<Target>> targets)
    : targets_(std::move(targets)) {}

bool InstanceQuit::finished() const {
    if (finished_)
        return true;
    return std::all_of(targets_->begin(), targets_->end(),
                       [](const Target& target) { return hasEnded(target.pidfd.get()); });
}

namespace {

using Target = InstanceQuit::Target;

// Waits until every one of `targets` has ended, or until `deadline`.
void waitForEnds(std::vector<Target*> targets, Clock::time_point deadline) {
    for (;;) {
        std::erase_if(targets, [](const Target* target) { return hasEnded(target->pidfd.get()); });
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (targets.empty() || left.count() <= 0)
            return;
        std::vector<pollfd> watched;
        for (const Target* target : targets)
            watched.push_back({target->pidfd.get(), POLLIN, 0});
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count()) + 1) < 0 &&
            errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ask(Target& target) {
    target.asked = sendSignal(target.pidfd.get(), SIGTERM) == 0;
    return target.asked;
}

bool hasEndedAll(const std::vector<Target*>& targets) {
    return std::all_of(targets.begin(), targets.end(),
                       [](const Target* t) { return hasEnded(t->pidfd.get()); });
}

// One quit's requests, in their order, made on the quit's own thread: a display that does not
// answer, or a program that does not answer on the bus, never holds the caller.
class QuitRun {
public:
    QuitRun(std::shared_ptr<std::vector<Target>> targets, std::vector<Target*> first,
            Clock::time_point deadline, std::optional<std::string> display,
            std::optional<std::string> busName)
        : targets_(std::move(targets)), first_(std::move(first)), deadline_(deadline),
          display_(std::move(display)), busName_(std::move(busName)) {
        for (const auto& target : *targets_)
            pids_.insert(target.member.pid);
    }

    // Returns once every process of the instance has ended, the program refused, or the time
    // is up.
    void run() {
        // 1. The user's request first: the windows are asked to close, as their close button
        //    does, so that the program may ask to save what is open, or refuse. A signal is how
        //    some programs crash rather than quit (LibreOffice then offers to recover).
        Request request = display_ ? closeWindows() : Request::notMade;
        // 2. Without windows, the program's own Quit over the session bus.
        if (request == Request::notMade && busName_ && isApplicationBusName(*busName_))
            request = quitOverBus();
        // A refusal, or a question to the user still open: nothing more is sent, and the
        // caller's time limit tells it.
        if (request == Request::refused)
            return;
        // 3. Else SIGTERM to the programs.
        if (request == Request::notMade)
            for (Target* target : first_)
                ask(*target);
        waitForEnds(first_, deadline_);
        endWhatIsLeft();
    }

private:
    enum class Request { notMade, refused, answered };

    Request closeWindows() {
        X11Windows windows(*display_);
        if (!windows.connected() || windows.close(windows.windowsOf(pids_)) == 0)
            return Request::notMade;
        // The program ends by itself once its windows close. A window still open is the
        // program asking the user (to save) or refusing. Windows all gone while the program
        // runs on is a program that keeps running without them (in the tray): it gets SIGTERM
        // after a grace. Since when no window of the instance is left (the epoch while one is):
        Clock::time_point windowless{};
        while (Clock::now() < deadline_) {
            std::vector<Target*> left = first_;
            std::erase_if(left, [](const Target* t) { return hasEnded(t->pidfd.get()); });
            if (left.empty())
                break;
            if (!windows.windowsOf(pids_).empty()) {
                windowless = {};
            } else if (windowless == Clock::time_point{}) {
                windowless = Clock::now();
            } else if (Clock::now() - windowless >= InstanceQuit::kWindowlessGrace) {
                for (Target* target : left)
                    ask(*target);
                break;
            }
            waitForEnds(left, std::min(deadline_, Clock::now() + std::chrono::milliseconds(100)));
        }
        const bool answered = std::all_of(first_.begin(), first_.end(), [](const Target* t) {
            return hasEnded(t->pidfd.get()) || t->asked;
        });
        return answered ? Request::answered : Request::refused;
    }

    Request quitOverBus() {
        if (!askToQuitOverBus(*busName_, pids_))
            return Request::notMade;
        // Asked as its own Quit command asks: it may ask the user to save, or refuse.
        waitForEnds(first_, deadline_);
        return hasEndedAll(first_) ? Request::answered : Request::refused;
    }

    // What is left once the programs ended: helpers that outlived them, programs started
    // detached, then the wrappers that ran them.
    void endWhatIsLeft() {
        std::vector<Target*> rest;
        for (auto& target : *targets_)
            if (!hasEnded(target.pidfd.get()))
                rest.push_back(&target);
        std::vector<Target*> programs;
        for (Target* target : rest)
            if (!target->member.wrapper && (target->asked || ask(*target)))
                programs.push_back(target);
        waitForEnds(programs, std::min(deadline_, Clock::now() + std::chrono::seconds(2)));
        for (Target* target : rest)
            if (target->member.wrapper && !target->asked && !hasEnded(target->pidfd.get()))
                ask(*target);
        waitForEnds(rest, deadline_);
    }

    std::shared_ptr<std::vector<Target>> targets_;
    std::vector<Target*> first_;
    Clock::time_point deadline_;
    std::optional<std::string> display_;
    std::optional<std::string> busName_;
    std::set<pid_t> pids_;
};

} // namespace

std::shared_ptr<InstanceQuit> InstanceQuit::start(const ProcFs& procFs,
                                                  std::vector<InstanceMember> members,
                                                  std::chrono::milliseconds limit,
                                                  std::optional<std::string> display,
                                                  std::optional<std::string> busName) {
    std::map<pid_t, InstanceMember> byPid;
    for (const auto& member : members)
        byPid[member.pid] = member;
    // Each member pinned by a pidfd, and confirmed to be the process it was found as.
    auto targets = std::make_shared<std::vector<Target>>();
    for (const auto& member : members) {
        UniqueFd pidfd(openPidfd(member.pid));
        const auto stat = procFs.stat(member.pid);
        if (!pidfd || !stat || stat->startTicks != member.startTicks || stat->isZombie())
            continue;
        targets->push_back({member, std::move(pidfd)});
    }
    // The topmost programs: the root, or the first programs below the wrappers it runs. What
    // is tied to the start only by its unit or marker is asked once they have ended.
    const pid_t root = members.empty() ? 0 : members.front().pid;
    const auto topmost = [&](const InstanceMember& member) {
        if (member.wrapper)
            return false;
        if (member.pid == root)
            return true;
        pid_t above = member.parent;
        for (int depth = 0; above != 0 && depth < 64; ++depth) {
            const auto found = byPid.find(above);
            if (found == byPid.end() || !found->second.wrapper)
                return false;
            if (above == root)
                return true;
            above = found->second.parent;
        }
        return false;
    };
    std::vector<Target*> first;
    for (auto& target : *targets)
        if (topmost(target.member))
            first.push_back(&target);
    if (first.empty()) // wrappers only: the root, and anything not linked to it
        for (auto& target : *targets)
            if (target.member.parent == 0)
                first.push_back(&target);
    if (first.empty())
        return nullptr; // nothing of the instance runs any more

    auto quit = std::make_shared<InstanceQuit>(targets);
    std::thread([quit, run = QuitRun(targets, std::move(first), Clock::now() + limit,
                                     std::move(display), std::move(busName))]() mutable {
        run.run();
        quit->finished_ = true;
    }).detach();
    return quit;
}

} // namespace meridel::linux_platform
