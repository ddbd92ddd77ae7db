#include "LinuxRunningApplication.h"

#include "ApplicationLocator.h"
#include "DesktopEntry.h"
#include "DesktopExec.h"
#include "Pidfd.h"
#include "StartRequests.h"
#include "UniqueFd.h"
#include "base/CompatibilityContract.h"
#include <csignal>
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

std::optional<std::string> LinuxRunningApplication::executableIdentity() const {
    const auto identity = procFs_.executableIdentity(details_.pid);
    if (!identity || isTerminated())
        return std::nullopt;
    return std::to_string(identity->first) + ":" + std::to_string(identity->second);
}

std::optional<StartRequest> LinuxRunningApplication::startRequest() const {
    auto commandLine = procFs_.arguments(details_.pid);
    auto folder = procFs_.workingFolder(details_.pid);
    // Read first, then confirmed to be this process's (its id may have gone to another). A start
    // that has ended meanwhile (a launcher that started its program and exited) asked for what
    // it showed when first seen.
    if (commandLine.empty() || isTerminated()) {
        commandLine = details_.firstCommandLine;
        folder = details_.firstFolder;
    }
    if (commandLine.empty())
        return std::nullopt;
    if (details_.sandboxed)
        return StartRequest{{}, std::move(folder)};
    std::vector<std::string> entryCommand;
    if (details_.bundleURL && isDesktopEntryPath(*details_.bundleURL))
        if (const auto entry = readDesktopEntry(*details_.bundleURL, desktopDataFolders()))
            if (auto command =
                    expandDesktopExec(entry.value().exec, {entry.value().name, entry.value().icon,
                                                           details_.bundleURL->string()}))
                entryCommand = std::move(*command);
    return StartRequest{requestedArguments(commandLine, entryCommand), std::move(folder)};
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
                                       *details_.bundleURL, *lineage);
        if (members.empty())
            return false;
        auto quit = InstanceQuit::start(procFs_, std::move(members), kQuitLimit);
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
