#include "processes/LinuxRunningApplication.h"

#include <algorithm>
#include <sstream>

#include "UniqueFd.h"
#include "base/CompatibilityContract.h"
#include "entries/ApplicationPrograms.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "processes/Pidfd.h"
#include "processes/StartRequests.h"
#include "processes/WaitingCaller.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace meridel::linux_platform {

LinuxRunningApplication::LinuxRunningApplication(ProcFs procFs, Details details)
    : procFs_(std::move(procFs)), details_(std::move(details)) {}

bool LinuxRunningApplication::isTerminated() const {
    if (!terminated_) {
        const auto stat = procFs_.stat(details_.pid);
        if (!stat || stat->isZombie() || stat->startTicks != details_.startTicks)
            terminated_ = true;
    }
    return terminated_ && !isQuitting();
}

bool LinuxRunningApplication::isQuitting() const {
    const std::lock_guard lock(quitMutex_);
    return quit_ && !quit_->finished();
}

std::optional<ProcessExit> LinuxRunningApplication::exitStatus() const {
    const std::lock_guard lock(exitMutex_);
    return exit_;
}

std::optional<ProgramOutput> LinuxRunningApplication::output() const {
    const std::lock_guard lock(exitMutex_);
    return output_;
}

void LinuxRunningApplication::setStarted(std::chrono::steady_clock::time_point started,
                                         std::optional<ProgramOutput> output) {
    const std::lock_guard lock(exitMutex_);
    started_ = started;
    output_ = std::move(output);
}

void LinuxRunningApplication::recordExit(const siginfo_t& ended) {
    ProcessExit exit;
    if (ended.si_code == CLD_EXITED) {
        exit.number = ended.si_status;
    } else if (ended.si_code == CLD_KILLED || ended.si_code == CLD_DUMPED) {
        exit.kind = ProcessExit::Kind::signalled;
        exit.number = ended.si_status;
        if (const char* abbreviation = ::sigabbrev_np(ended.si_status))
            exit.signalName = std::string("SIG") + abbreviation;
    } else {
        return; // stopped or continued: not an end
    }
    const std::lock_guard lock(exitMutex_);
    if (exit_)
        return;
    if (started_)
        exit.lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - *started_);
    exit_ = std::move(exit);
    terminated_ = true;
}

void LinuxRunningApplication::learnExit(int pidfd) {
    {
        const std::lock_guard lock(exitMutex_);
        if (!started_ || exit_)
            return;
    }
    siginfo_t ended{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid != 0)
        recordExit(ended);
}

std::optional<std::string> LinuxRunningApplication::executableIdentity() const {
    const auto identity = procFs_.executableIdentity(details_.pid);
    if (!identity || isTerminated())
        return std::nullopt;
    return std::to_string(identity->first) + ":" + std::to_string(identity->second);
}

std::optional<std::map<std::string, std::string>>
LinuxRunningApplication::displayOf(const ProcFs& procFs, pid_t pid) {
    return procFs.environmentValues(pid, {"DISPLAY", "WAYLAND_DISPLAY"});
}

std::optional<StartRequest> LinuxRunningApplication::startRequest() const {
    // What the first look saw is what the start asked for: a launcher may have ended since, a
    // wrapper may have exec'd its program with flags of its own, and Chromium and Electron
    // programs soon rewrite their command line as one title.
    auto commandLine = details_.firstCommandLine;
    auto folder = details_.firstFolder;
    auto display = details_.firstDisplay;
    if (commandLine.empty()) {
        commandLine = procFs_.arguments(details_.pid);
        folder = procFs_.workingFolder(details_.pid);
        display = displayOf(procFs_, details_.pid);
        // Read first, then confirmed to be this process's (its id may have gone to another).
        if (commandLine.empty() || isTerminated())
            return std::nullopt;
    }
    if (details_.sandboxed)
        return StartRequest{{}, std::move(folder), std::move(display)};
    std::vector<std::string> entryCommand;
    if (details_.bundleURL && isDesktopEntryPath(*details_.bundleURL))
        if (const auto entry = readDesktopEntry(*details_.bundleURL, desktopDataFolders()))
            if (auto command =
                    expandDesktopExec(entry.value().exec, {entry.value().name, entry.value().icon,
                                                           details_.bundleURL->string()}))
                entryCommand = std::move(*command);
    // Retitled before the first look: the words of the title are the best left to go by, when
    // the first names the program (its own file, or the one its entry runs). A single argument
    // with a space in it is otherwise a program's path.
    if (commandLine.size() == 1 && commandLine.front().find(' ') != std::string::npos) {
        std::vector<std::string> words;
        std::istringstream title(commandLine.front());
        for (std::string word; title >> word;)
            words.push_back(word);
        const auto name = std::filesystem::path(words.empty() ? "" : words.front()).filename();
        const auto running = procFs_.read(details_.pid, false);
        const bool namesProgram =
            (running && running->executable && running->executable->filename() == name) ||
            std::any_of(entryCommand.begin(), entryCommand.end(), [&](const std::string& word) {
                return std::filesystem::path(word).filename() == name;
            });
        if (!name.empty() && namesProgram)
            commandLine = std::move(words);
    }
    return StartRequest{requestedArguments(commandLine, entryCommand), std::move(folder),
                        std::move(display)};
}

bool LinuxRunningApplication::isAwaitedByCaller() const {
    const auto stat = procFs_.stat(details_.pid);
    if (!stat || stat->startTicks != details_.startTicks)
        return false;
    return linux_platform::isAwaitedByCaller(procFs_, details_.pid);
}

std::optional<std::string> LinuxRunningApplication::launchMarker() const {
    auto marker = procFs_.environmentValue(details_.pid, contract::kManagedVariable);
    if (!marker || marker->empty() || isTerminated())
        return std::nullopt;
    return marker;
}

bool LinuxRunningApplication::terminate() {
    if (terminated_)
        return false;
    if (isQuitting())
        return true; // already under way
    if (const auto lineage = details_.lineage.lock();
        lineage && !details_.sandboxed && details_.bundleURL) {
        auto members = instanceMembers(procFs_, details_.pid, details_.startTicks,
                                       *details_.bundleURL, details_.bundleIdentifier, *lineage);
        if (members.empty())
            return false;
        // The display it shows on: the one its start was made on, else Meridel's.
        std::string display;
        if (details_.firstDisplay) {
            if (const auto found = details_.firstDisplay->find("DISPLAY");
                found != details_.firstDisplay->end())
                display = found->second;
        } else if (const char* own = std::getenv("DISPLAY")) {
            display = own;
        }
        auto quit = InstanceQuit::start(procFs_, std::move(members), kQuitLimit,
                                        display.empty() ? std::nullopt : std::optional(display),
                                        details_.bundleIdentifier);
        if (!quit)
            return false;
        const std::lock_guard lock(quitMutex_);
        quit_ = std::move(quit);
        return true;
    }
    const pid_t target =
        details_.sandboxed ? sandboxedProgram(procFs_, details_.pid) : details_.pid;
    const UniqueFd pidfd(openPidfd(target));
    if (!pidfd)
        return false;
    // The pidfd now pins whichever process has the id; make sure it is still ours (the target
    // below a root is looked for again after the root is known to be ours).
    bool sent = false;
    if (!isTerminated() &&
        (target == details_.pid || sandboxedProgram(procFs_, details_.pid) == target))
        sent = sendSignal(pidfd.get(), SIGTERM) == 0;
    return sent;
}

pid_t sandboxedProgram(const ProcFs& procFs, pid_t root) {
    // Breadth first: outer bubblewrap, bubblewrap as the sandbox's init, then the program.
    constexpr int kMostProcesses = 64;
    std::vector<pid_t> pending{root};
    for (int looked = 0; !pending.empty() && looked < kMostProcesses; ++looked) {
        const pid_t pid = pending.front();
        pending.erase(pending.begin());
        const auto info = procFs.read(pid, false);
        if (!info)
            continue;
        if (info->executable && info->executable->filename() != "bwrap" &&
            info->executable->filename() != "flatpak" && procFs.flatpakApplication(pid))
            return pid;
        for (const pid_t child : procFs.children(pid))
            pending.push_back(child);
    }
    return root;
}

} // namespace meridel::linux_platform
