#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/Preferences.h"
#include "services/Scheduler.h"
#include "services/Workspace.h"

namespace meridel::testing {

// A process a test scripts: it runs until the test ends it or it accepts a terminate request.
class FakeRunningApplication : public RunningApplication {
public:
    struct Details {
        ProcessIdentifier processIdentifier = 0;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::filesystem::path> bundleURL;
        std::optional<std::chrono::system_clock::time_point> launchDate;
    };
    // How the process answers `terminate`.
    enum class OnTerminate { refuse, acceptAndKeepRunning, acceptAndExit };

    explicit FakeRunningApplication(Details details) : details_(std::move(details)) {}

    ProcessIdentifier processIdentifier() const override { return details_.processIdentifier; }
    std::optional<std::string> bundleIdentifier() const override {
        return details_.bundleIdentifier;
    }
    std::optional<std::filesystem::path> bundleURL() const override { return details_.bundleURL; }
    std::optional<std::chrono::system_clock::time_point> launchDate() const override {
        return details_.launchDate;
    }
    bool isTerminated() const override { return terminated_; }
    std::optional<std::string> executableIdentity() const override { return executable_; }
    std::optional<StartRequest> startRequest() const override { return request_; }
    // What the start was asked; none until a test says.
    void setStartRequest(std::optional<StartRequest> request) { request_ = std::move(request); }
    bool terminate() override;
    bool isAwaitedByCaller() const override { return awaited_; }
    // Whether its caller waits for it; no until a test says.
    void setAwaitedByCaller(bool awaited) { awaited_ = awaited; }
    std::optional<std::string> launchMarker() const override { return marker_; }
    // The launch marker in its environment; none until a test says.
    void setLaunchMarker(std::optional<std::string> marker) { marker_ = std::move(marker); }
    // What the process runs ("<device>:<inode>"); none until a test says.
    void setExecutableIdentity(std::optional<std::string> identity) {
        executable_ = std::move(identity);
    }

    std::optional<ProcessExit> exitStatus() const override { return exit_; }
    std::optional<ProgramOutput> output() const override { return output_; }
    // How it ended, as the reaper would tell (the process is then terminated too).
    void setExitStatus(ProcessExit exit) {
        exit_ = std::move(exit);
        terminated_ = true;
    }
    void setOutput(std::optional<ProgramOutput> output) { output_ = std::move(output); }

    void setOnTerminate(OnTerminate behaviour) { onTerminate_ = behaviour; }
    void markTerminated() { terminated_ = true; }
    int terminateRequests() const { return terminateRequests_; }

private:
    Details details_;
    std::optional<std::string> executable_;
    std::optional<StartRequest> request_;
    std::optional<std::string> marker_;
    std::optional<ProcessExit> exit_;
    std::optional<ProgramOutput> output_;
    OnTerminate onTerminate_ = OnTerminate::acceptAndKeepRunning;
    bool terminated_ = false;
    bool awaited_ = false;
    int terminateRequests_ = 0;
};

// A workspace whose processes, launches, refusals and notices a test drives step by step.
// Notices go to observers when the test says so; open requests wait until the test completes
// them, and their completion is posted through the scheduler like the real one's.
class FakeWorkspace : public Workspace {
public:
    struct OpenRequest {
        std::filesystem::path bundleURL;
        OpenConfiguration configuration;
        OpenCompletion completion;
    };

    explicit FakeWorkspace(Scheduler& scheduler) : scheduler_(scheduler) {}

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
    bool acceptsInsertedLibrary(const std::filesystem::path& application) override {
        return !sandboxed_.count(application);
    }
    // The files of compatibility launches, in the real file system (the tests' own folders):
    // the folder made private, the library found readable, receipts read as the platform does.
    bool applicationExists(const std::filesystem::path& application) override;
    std::optional<std::string> prepareReceiptFolder(const std::filesystem::path& folder) override;
    bool isReadableFile(const std::filesystem::path& file) override;
    std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                             std::size_t limit) override;
    void removeFiles(const std::filesystem::path& folder,
                     const std::function<bool(std::string_view name)>& isUnwanted) override;
    // The platform's own handling of those files, for tests on real, hostile folders.
    struct FileAccess {
        std::function<std::optional<std::string>(const std::filesystem::path&)>
            prepareReceiptFolder;
        std::function<bool(const std::filesystem::path&)> isReadableFile;
        std::function<std::optional<std::string>(const std::filesystem::path&, std::size_t)>
            readSmallFile;
        std::function<void(const std::filesystem::path&,
                           const std::function<bool(std::string_view)>&)>
            removeFiles;
    };
    void setFileAccess(FileAccess access) { fileAccess_ = std::move(access); }
    // An application whose sandbox drops an inserted library.
    void setSandboxed(const std::filesystem::path& application) { sandboxed_.insert(application); }

    // Reads an entry that was not set (the platform's own reading, in the interface tests).
    using DesktopEntryReader = std::function<Result<DesktopEntryCandidate, DesktopEntryRefusal>(
        const std::filesystem::path&)>;
    void setDesktopEntryReader(DesktopEntryReader reader) { entryReader_ = std::move(reader); }

    // What checking the entry at `path` gives; an entry not set (and without a reader) is not an
    // application.
    void setDesktopEntry(const std::filesystem::path& path,
                         Result<DesktopEntryCandidate, DesktopEntryRefusal> result);
    void setInstalledDesktopEntry(const std::string& identifier,
                                  std::optional<std::filesystem::path> path);

    // Adds a running process (without a notice) and returns it.
    std::shared_ptr<FakeRunningApplication> addProcess(FakeRunningApplication::Details details);
    // Adds a process and tells the observers it launched.
    std::shared_ptr<FakeRunningApplication> launchProcess(FakeRunningApplication::Details details);
    // Ends a process, takes it out of the list and tells the observers.
    void exitProcess(ProcessIdentifier processIdentifier);
    // Leaves a process out of the list of running applications while a look-up by its id still
    // finds it: one that ended while the notice of its start was on its way.
    void unlistProcess(ProcessIdentifier processIdentifier) { unlisted_.insert(processIdentifier); }
    void notify(WorkspaceNotice notice, const RunningApplicationPointer& application);

    void setInstalledLocation(const std::string& bundleIdentifier,
                              std::optional<std::filesystem::path> url);
    // Completes the oldest open request: the completion is posted, not run here.
    void completeOpen(RunningApplicationPointer application, std::optional<std::string> error);

    std::vector<OpenRequest>& openRequests() { return openRequests_; }
    const std::vector<std::filesystem::path>& revealed() const { return revealed_; }
    const std::vector<std::filesystem::path>& watchedBundles() const { return watched_; }
    std::size_t observerCount() const;
    // Called at each look at the running applications, before it answers.
    std::function<void()> onRunningApplications;

private:
    Scheduler& scheduler_;
    std::vector<std::shared_ptr<FakeRunningApplication>> processes_;
    std::set<ProcessIdentifier> unlisted_;
    std::map<std::string, std::optional<std::filesystem::path>> installed_;
    std::map<std::string, std::optional<std::filesystem::path>> installedEntries_;
    std::map<std::filesystem::path, Result<DesktopEntryCandidate, DesktopEntryRefusal>> entries_;
    DesktopEntryReader entryReader_;
    std::optional<FileAccess> fileAccess_;
    std::vector<OpenRequest> openRequests_;
    std::vector<std::filesystem::path> revealed_;
    std::vector<std::filesystem::path> watched_;
    std::set<std::filesystem::path> sandboxed_;
    std::shared_ptr<std::map<int, WorkspaceObserver>> observers_ =
        std::make_shared<std::map<int, WorkspaceObserver>>();
    int nextObserver_ = 0;
};

// Preferences kept in memory.
class MemoryPreferences : public Preferences {
public:
    bool contains(const std::string& key) const override;
    bool boolean(const std::string& key) const override;
    std::optional<std::string> data(const std::string& key) const override;
    void setBoolean(const std::string& key, bool value) override;
    void setData(const std::string& key, const std::string& bytes) override;
    void remove(const std::string& key) override;
    std::optional<std::string> problem() const override {
        return writeProblem_ ? writeProblem_ : problem_;
    }
    std::optional<std::string> writeProblem() const override { return writeProblem_; }

    // How many writes (set or remove) have been made.
    int writeCount() const { return writes_; }
    // What `problem()` answers from now on.
    void setProblem(std::optional<std::string> problem) { problem_ = std::move(problem); }
    // Every write from now on fails with `problem` (none: they succeed again).
    void setWriteProblem(std::optional<std::string> problem) { writeProblem_ = std::move(problem); }

private:
    struct Value {
        bool isData = false;
        bool boolean = false;
        std::string bytes;
    };
    std::map<std::string, Value> values_;
    int writes_ = 0;
    std::optional<std::string> problem_;
    std::optional<std::string> writeProblem_;
};

} // namespace meridel::testing
