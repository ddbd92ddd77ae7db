#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "records/ManagedApplicationError.h"
#include "services/RunningApplication.h"
#include "services/Subscription.h"

namespace meridel {

// How an application is opened. `activates`: the new instance may come to the front (the
// platform hands it the desktop's activation token). `createsNewApplicationInstance`: false
// answers with a running instance of the application where there is one. `addsToRecentItems`
// and `allowsRunningApplicationSubstitution` have no counterpart on Linux; they stay because the
// launch contract sets them. Environment: the variables added to Meridel's own environment for
// the new process; none means the process gets Meridel's environment unchanged. Request: what an
// ordinary start that this launch replaces was asked (its files or links, in place of an entry's
// file codes or after a bundle's program, and its folder); none for a start of Meridel's own.
struct OpenConfiguration {
    bool activates = true;
    // Does nothing on Linux: no desktop keeps a list of recently opened applications that a
    // start could add to (recent files are the programs' own).
    bool addsToRecentItems = false;
    // Meridel's own launches always set it (each launch starts the program anew, in its zone);
    // false is honoured for callers that want a running instance instead.
    bool createsNewApplicationInstance = true;
    // Does nothing on Linux: a start runs the program it names, never another running
    // application in its place.
    bool allowsRunningApplicationSubstitution = false;
    std::optional<StartRequest> request = std::nullopt;
    std::optional<std::map<std::string, std::string>> environment = std::nullopt;

    bool operator==(const OpenConfiguration&) const = default;
};

// Runs once, on the main thread, with the new process or none and an error description or none.
using OpenCompletion =
    std::function<void(RunningApplicationPointer application, std::optional<std::string> error)>;

enum class WorkspaceNotice { didLaunch, didTerminate };

// Receives every launch and termination of an application of the user, on the main thread.
using WorkspaceObserver =
    std::function<void(WorkspaceNotice notice, const RunningApplicationPointer& application)>;

// What the platform reads of a desktop entry (*.desktop) the user picked: enough to make a record,
// and the program it runs, so that two entries never claim the same processes.
struct DesktopEntryCandidate {
    std::string identifier;  // the desktop file ID without ".desktop"
    std::string displayName; // the entry's name in the user's language
    std::string path;        // the entry's file, standardized
    std::string program;     // who the entry's processes are ("file:<dev>:<inode>",
                             // "flatpak:<id>"), empty when unknown
    bool operator==(const DesktopEntryCandidate&) const = default;
};

// Why an entry cannot be managed: the record error it stands for and the text for the user.
struct DesktopEntryRefusal {
    ManagedApplicationError kind;
    std::string description;
    bool operator==(const DesktopEntryRefusal&) const = default;
};

// The operating system's view of applications, as the model relies on it. Called on the main
// thread only.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Every running application of the user, in a stable order (oldest first).
    virtual std::vector<RunningApplicationPointer> runningApplications() = 0;
    virtual RunningApplicationPointer runningApplication(ProcessIdentifier processIdentifier) = 0;
    // Where an application with this bundle identifier is installed, if anywhere.
    virtual std::optional<std::filesystem::path>
    urlForApplication(const std::string& bundleIdentifier) = 0;
    // Starts a new process of the bundle; `completion` runs later, never inside this call.
    virtual void openApplication(const std::filesystem::path& bundleURL,
                                 const OpenConfiguration& configuration,
                                 OpenCompletion completion) = 0;
    // Brings the file viewer forward with the bundle selected.
    virtual void revealInFileViewer(const std::filesystem::path& bundleURL) = 0;
    // Launch and termination notices until the subscription ends.
    virtual Subscription subscribe(WorkspaceObserver observer) = 0;
    // The bundles whose launches must be noticed fastest (the managed applications).
    virtual void watchBundles(const std::vector<std::filesystem::path>& bundleURLs) = 0;

    // Desktop entries, on a platform that has them; none has by default.
    virtual Result<DesktopEntryCandidate, DesktopEntryRefusal>
    checkDesktopEntry(const std::filesystem::path& /*entry*/) {
        return DesktopEntryRefusal{ManagedApplicationError::notAnApplication,
                                   describe(ManagedApplicationError::notAnApplication)};
    }
    // Where the entry with this desktop file ID is installed, if anywhere.
    virtual std::optional<std::filesystem::path>
    urlForDesktopEntry(const std::string& /*identifier*/) {
        return std::nullopt;
    }
    // Whether a library inserted through the environment reaches the application's program
    // (a sandbox that resets the environment drops it).
    virtual bool acceptsInsertedLibrary(const std::filesystem::path& /*application*/) {
        return true;
    }

    // Whether the application's bundle or entry is at its path.
    virtual bool applicationExists(const std::filesystem::path& application) = 0;

    // The files of compatibility launches.
    // Makes `folder` (and its missing parents) a folder of this user's alone for the library's
    // receipts, refusing a symbolic link or someone else's folder, and clears what writers killed
    // while writing a receipt left there; the failure text.
    virtual std::optional<std::string>
    prepareReceiptFolder(const std::filesystem::path& folder) = 0;
    // Whether `file` is a regular file this user may read (the library).
    virtual bool isReadableFile(const std::filesystem::path& file) = 0;
    // The bytes of a regular file of 1 to `limit` bytes (a receipt); none otherwise.
    virtual std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                                     std::size_t limit) = 0;
    // Removes the files of `folder` whose names `isUnwanted` picks (never what a link there
    // leads to), when the folder is this user's own and no link; what cannot be removed stays.
    virtual void removeFiles(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view name)>& isUnwanted) = 0;
};

} // namespace meridel
