/*
 * Stands in for the desktop's workspace and preferences with state held in memory that a test
 * changes directly. Processes sit in a list that look-ups read, and observers hear of changes
 * through notify(), which launchProcess and exitProcess call after updating that list. Open
 * requests queue up until completeOpen takes the oldest and posts its completion to the scheduler,
 * so that scheduler must run before the caller hears back. The file operations work on the real
 * file system unless a test has installed its own file access.
 */
#include "FakeWorkspace.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace meridel::testing {

bool FakeRunningApplication::terminate() {
    // Counted before the answer is chosen, so refused requests count too.
    ++terminateRequests_;
    switch (onTerminate_) {
    case OnTerminate::refuse:
        return false;
    case OnTerminate::acceptAndKeepRunning:
        return true;
    case OnTerminate::acceptAndExit:
        // Only the flag changes here: the process stays in the workspace's list and no observer is
        // told until exitProcess is called.
        terminated_ = true;
        return true;
    }
    return false;
}

std::vector<RunningApplicationPointer> FakeWorkspace::runningApplications() {
    // Runs before the list is built, so processes the hook adds or ends already show in this
    // answer.
    if (onRunningApplications)
        onRunningApplications();
    std::vector<RunningApplicationPointer> listed;
    // An id stays unlisted for good, so a later process reusing it is hidden as well.
    for (const auto& process : processes_)
        if (!unlisted_.count(process->processIdentifier()))
            listed.push_back(process);
    return listed;
}

RunningApplicationPointer FakeWorkspace::runningApplication(ProcessIdentifier processIdentifier) {
    for (const auto& process : processes_)
        if (process->processIdentifier() == processIdentifier)
            return process;
    return nullptr;
}

std::optional<std::filesystem::path>
FakeWorkspace::urlForApplication(const std::string& bundleIdentifier) {
    const auto found = installed_.find(bundleIdentifier);
    // An identifier never set and one set to nullopt give the same answer: not installed.
    return found == installed_.end() ? std::nullopt : found->second;
}

void FakeWorkspace::openApplication(const std::filesystem::path& bundleURL,
                                    const OpenConfiguration& configuration,
                                    OpenCompletion completion) {
    openRequests_.push_back({bundleURL, configuration, std::move(completion)});
}

void FakeWorkspace::revealInFileViewer(const std::filesystem::path& bundleURL) {
    revealed_.push_back(bundleURL);
}

Subscription FakeWorkspace::subscribe(WorkspaceObserver observer) {
    // Keys count up and are not reused, so ending an old subscription cannot remove a newer
    // observer.
    const int key = nextObserver_++;
    (*observers_)[key] = std::move(observer);
    // The subscription holds the observers weakly, so it may outlive the workspace; ending it then
    // does nothing.
    std::weak_ptr<std::map<int, WorkspaceObserver>> weak = observers_;
    return Subscription([weak, key] {
        if (auto observers = weak.lock())
            observers->erase(key);
    });
}

void FakeWorkspace::watchBundles(const std::vector<std::filesystem::path>& bundleURLs) {
    watched_ = bundleURLs;
}

std::shared_ptr<FakeRunningApplication>
FakeWorkspace::addProcess(FakeRunningApplication::Details details) {
    auto process = std::make_shared<FakeRunningApplication>(std::move(details));
    processes_.push_back(process);
    return process;
}

std::shared_ptr<FakeRunningApplication>
FakeWorkspace::launchProcess(FakeRunningApplication::Details details) {
    auto process = addProcess(std::move(details));
    notify(WorkspaceNotice::didLaunch, process);
    return process;
}

// An unknown id is ignored, without a notice.
void FakeWorkspace::exitProcess(ProcessIdentifier processIdentifier) {
    const auto found = std::find_if(processes_.begin(), processes_.end(), [&](const auto& process) {
        return process->processIdentifier() == processIdentifier;
    });
    if (found == processes_.end())
        return;
    // Keeps the process alive after it leaves the list, since the notice still needs it. Observers
    // are told last, so they find it terminated and no longer listed.
    auto process = *found;
    process->markTerminated();
    processes_.erase(found);
    notify(WorkspaceNotice::didTerminate, process);
}

void FakeWorkspace::notify(WorkspaceNotice notice, const RunningApplicationPointer& application) {
    // A copy, so an observer may end its subscription while being told.
    const auto observers = *observers_;
    // Checks the live map before each call: if observer 0 ends the subscription of observer 1,
    // observer 1 is skipped. An observer added during the round is not in the copy and hears only
    // later notices.
    for (const auto& [key, observer] : observers) {
        if (observers_->count(key))
            observer(notice, application);
    }
}

void FakeWorkspace::setInstalledLocation(const std::string& bundleIdentifier,
                                         std::optional<std::filesystem::path> url) {
    installed_[bundleIdentifier] = std::move(url);
}

void FakeWorkspace::completeOpen(RunningApplicationPointer application,
                                 std::optional<std::string> error) {
    if (openRequests_.empty())
        return;
    // Takes the request out of the queue before posting, so each completion is used once and the
    // next call reaches the following request.
    auto request = std::move(openRequests_.front());
    openRequests_.erase(openRequests_.begin());
    scheduler_.post([completion = std::move(request.completion),
                     application = std::move(application),
                     error = std::move(error)] { completion(application, error); });
}

// A result set for this exact path comes first, then the installed reader, then the base class's
// own check.
Result<DesktopEntryCandidate, DesktopEntryRefusal>
FakeWorkspace::checkDesktopEntry(const std::filesystem::path& entry) {
    const auto found = entries_.find(entry);
    if (found == entries_.end())
        return entryReader_ ? entryReader_(entry) : Workspace::checkDesktopEntry(entry);
    return found->second;
}

std::optional<std::filesystem::path>
FakeWorkspace::urlForDesktopEntry(const std::string& identifier) {
    const auto found = installedEntries_.find(identifier);
    return found == installedEntries_.end() ? std::nullopt : found->second;
}

void FakeWorkspace::setDesktopEntry(const std::filesystem::path& path,
                                    Result<DesktopEntryCandidate, DesktopEntryRefusal> result) {
    // Replaces an earlier result for the path, and unlike operator[] needs no default-constructed
    // Result.
    entries_.insert_or_assign(path, std::move(result));
}

void FakeWorkspace::setInstalledDesktopEntry(const std::string& identifier,
                                             std::optional<std::filesystem::path> path) {
    installedEntries_[identifier] = std::move(path);
}

std::size_t FakeWorkspace::observerCount() const {
    return observers_->size();
}

bool MemoryPreferences::contains(const std::string& key) const {
    return values_.count(key) > 0;
}

bool MemoryPreferences::boolean(const std::string& key) const {
    const auto found = values_.find(key);
    // A key holding data reads as false, just like a missing key; contains() tells the two apart.
    return found != values_.end() && !found->second.isData && found->second.boolean;
}

std::optional<std::string> MemoryPreferences::data(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end() || !found->second.isData)
        return std::nullopt;
    return found->second.bytes;
}

void MemoryPreferences::setBoolean(const std::string& key, bool value) {
    // Replaces the whole value, so a key that held data becomes a boolean and data() then returns
    // nullopt for it.
    values_[key] = Value{false, value, {}};
    ++writes_;
}

void MemoryPreferences::setData(const std::string& key, const std::string& bytes) {
    values_[key] = Value{true, false, bytes};
    ++writes_;
}

void MemoryPreferences::remove(const std::string& key) {
    values_.erase(key);
    // Counts as a write even when the key was not there.
    ++writes_;
}

std::optional<std::string>
FakeWorkspace::prepareReceiptFolder(const std::filesystem::path& folder) {
    // Once file access is set, this function, isReadableFile and readSmallFile call its members
    // without checking them, so those three must be filled in; an empty std::function would throw.
    if (fileAccess_)
        return fileAccess_->prepareReceiptFolder(folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Permissions are replaced, not added to, so an existing folder also ends up open to its owner
    // alone. This is skipped if creation failed, which keeps the first error for the returned
    // message.
    if (!error)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return error ? std::optional(error.message()) : std::nullopt;
}

bool FakeWorkspace::applicationExists(const std::filesystem::path& application) {
    std::error_code error;
    return std::filesystem::exists(application, error);
}

bool FakeWorkspace::isReadableFile(const std::filesystem::path& file) {
    if (fileAccess_)
        return fileAccess_->isReadableFile(file);
    std::error_code error;
    // The type is checked first because opening a directory for reading can succeed on Linux, and
    // opening a named pipe could block.
    return std::filesystem::is_regular_file(file, error) && std::ifstream(file).good();
}

void FakeWorkspace::removeFiles(const std::filesystem::path& folder,
                                const std::function<bool(std::string_view name)>& isUnwanted) {
    // Unlike the other members, this one may be left empty, and the removal below then applies.
    if (fileAccess_ && fileAccess_->removeFiles)
        return fileAccess_->removeFiles(folder, isUnwanted);
    std::error_code error;
    // A folder that cannot be opened yields no entries. Only direct children are looked at, and a
    // failed removal does not stop the loop.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (isUnwanted(entry.path().filename().string()))
            std::filesystem::remove(entry.path(), error);
}

std::optional<std::string> FakeWorkspace::readSmallFile(const std::filesystem::path& file,
                                                        std::size_t limit) {
    if (fileAccess_)
        return fileAccess_->readSmallFile(file, limit);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The limit is inclusive: with a limit of 4, a file of 4 bytes is returned and one of 5 is
    // refused. An empty file is treated like a missing one.
    if (bytes.empty() || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

} // namespace meridel::testing
