#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BackgroundQueue.h"
#include "desktop/ProgramLogs.h"
#include "processes/ChildReaper.h"
#include "processes/ProcessMonitor.h"
#include "processes/ProcessTable.h"
#include "services/Scheduler.h"
#include "services/Workspace.h"

namespace meridel::linux_platform {

// The workspace on Linux: bundle processes from /proc, launches through posix_spawn, notices
// from the process monitor, delivered on the main thread through the scheduler.
class LinuxWorkspace : public Workspace {
public:
    // What a launch runs: its command, where, what it adds to the environment, and the names
    // its systemd scope is given.
    struct Start {
        std::vector<std::string> command;
        std::optional<std::filesystem::path> workingFolder;
        std::vector<std::string> environment; // "NAME=value", beside the configuration's
        std::string identifier = "application";
        std::string name;
    };
    // A desktop entry's start: its expanded command with what the start was asked; why it
    // cannot start otherwise.
    static Result<Start, std::string> entryStart(const std::filesystem::path& entryURL,
                                                 const OpenConfiguration& configuration);

    struct Options {
        std::filesystem::path procRoot = "/proc";
        std::vector<std::filesystem::path> applicationFolders = {};
        std::chrono::milliseconds scanInterval = std::chrono::milliseconds(500);
        // Where the programs learned from launches are kept; in memory only without one.
        std::optional<std::filesystem::path> learnedPrograms = std::nullopt;
        // Where started programs' output goes; Meridel's own output without one.
        ProgramLogs::Options logs = {};
    };

    // Application folders default to ~/Applications and /Applications; learned programs are
    // kept in the user's state folder; started programs' output goes to the journal or logs.
    explicit LinuxWorkspace(Scheduler& scheduler);
    LinuxWorkspace(Scheduler& scheduler, Options options);
    ~LinuxWorkspace() override;

    std::vector<RunningApplicationPointer> runningApplications() override;
    RunningApplicationPointer runningApplication(ProcessIdentifier processIdentifier) override;
    std::optional<std::filesystem::path>
    urlForApplication(const std::string& bundleIdentifier) override;
    void openApplication(const std::filesystem::path& bundleURL,
                         const OpenConfiguration& configuration,
                         OpenCompletion completion) override;
    void revealInFileViewer(const std::filesystem::path& bundleURL) override;
    Subscription subscribe(WorkspaceObserver observer) override;
    void watchBundles(const std::vector<std::filesystem::path>& bundleURLs) override;
    Result<DesktopEntryCandidate, DesktopEntryRefusal>
    checkDesktopEntry(const std::filesystem::path& entry) override;
    std::optional<std::filesystem::path> urlForDesktopEntry(const std::string& identifier) override;
    // False for a Flatpak or Snap application: their sandboxes reset LD_PRELOAD.
    bool acceptsInsertedLibrary(const std::filesystem::path& application) override;
    bool applicationExists(const std::filesystem::path& application) override;
    std::optional<std::string> prepareReceiptFolder(const std::filesystem::path& folder) override;
    bool isReadableFile(const std::filesystem::path& file) override;
    std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                             std::size_t limit) override;
    void removeFiles(const std::filesystem::path& folder,
                     const std::function<bool(std::string_view name)>& isUnwanted) override;

    // How many launched children are still waited for (for tests).
    std::size_t childrenWaitedFor() { return reaper_.watchedCount(); }
    // What the process monitor's thread has done (for tests and the resident-usage report).
    ProcessMonitor::Statistics monitorStatistics() const { return monitor_->statistics(); }
    // What launches have taught of the applications' programs (for tests).
    std::vector<LearnedProgram> learnedPrograms() const { return table_.learnedPrograms(); }

private:
    using Observers = std::map<int, WorkspaceObserver>;

    Scheduler& scheduler_;
    Options options_;
    ProcessTable table_;
    ProgramLogs logs_; // before the reaper, whose thread trims the logs
    ChildReaper reaper_{ChildReaper::AdoptsOrphans::yes};
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    int nextObserver_ = 0;
    std::unique_ptr<ProcessMonitor> monitor_;
    // The activation tokens of ordinary starts of applications, by canonical location; written
    // on the monitor's thread.
    struct ActivationToken {
        std::chrono::steady_clock::time_point seen;
        std::vector<std::string> variables; // "NAME=value"
    };
    std::mutex activationMutex_;
    std::map<std::string, ActivationToken> activationTokens_;
    void keepActivationToken(const LinuxRunningApplication& process);
    std::vector<std::string> takeActivationToken(const std::filesystem::path& application);

    // The running instance of the application at `bundleURL`, or none.
    RunningApplicationPointer runningInstance(const std::filesystem::path& bundleURL);
    // An .app folder's start: its executable with what the start was asked.
    Result<Start, std::string> bundleStart(const std::filesystem::path& bundleURL,
                                           const OpenConfiguration& configuration);
    // Meridel's environment with the configuration's, the start's, and the desktop's
    // activation token of the start it replaces.
    std::vector<std::string> startEnvironment(const std::filesystem::path& bundleURL,
                                              const OpenConfiguration& configuration,
                                              const Start& start);
    // Whether each entry is sandboxed, by its modification time (the window asks at each redraw).
    std::map<std::filesystem::path, std::pair<std::filesystem::file_time_type, bool>>
        sandboxedEntries_;
    // Main-thread steps posted from the bus queue run only while this workspace lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // D-Bus calls (the file manager, the user's systemd), off the main thread. Last, so that it
    // is gone before anything its work uses.
    BackgroundQueue bus_{"desktop calls"};
};

} // namespace meridel::linux_platform
