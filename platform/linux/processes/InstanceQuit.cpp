#include "processes/InstanceQuit.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <poll.h>
#include <set>
#include <thread>

#include "UniqueFd.h"
#include "desktop/BusQuit.h"
#include "desktop/X11Windows.h"
#include "processes/InstanceTree.h"
#include "processes/Pidfd.h"

namespace meridel::linux_platform {

using Clock = std::chrono::steady_clock;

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
