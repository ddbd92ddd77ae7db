#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/Result.h"
#include "model/ApplicationOperation.h"
#include "model/ApplicationRuntimeStatus.h"
#include "model/ManagedSessions.h"
#include "model/ProcessLedger.h"
#include "records/BundleChecks.h"
#include "records/ManagedApplication.h"
#include "records/ManagedApplicationError.h"
#include "services/Preferences.h"
#include "services/Scheduler.h"
#include "services/Workspace.h"
#include "storage/ConfigurationRepository.h"

namespace meridel {

// Why adding an application or changing its zone failed: a check of the bundle or zone, or
// the save of the configuration.
using EditError =
    std::variant<ManagedApplicationError, ConfigurationSaveError, DesktopEntryRefusal>;
std::string describe(const EditError& error);

// The one object at the centre of Meridel: the managed applications in memory, their run
// states, the processes Meridel started, and the takeover of ordinary launches. It reaches the
// system only through the services it is given, and lives on the main thread.
class MeridelModel : public std::enable_shared_from_this<MeridelModel> {
public:
    // What the model is given besides its repository.
    struct Services {
        Workspace& workspace;
        Preferences& preferences;
        Scheduler& scheduler;
        // The identifier of the system's current zone, read afresh at each refresh.
        std::function<std::string()> systemTimeZoneIdentifier;
        // The identifier of the bundle Meridel runs from; none outside a bundle.
        std::optional<std::string> ownBundleIdentifier;
        // The compatibility library in Meridel's own bundle (absolute path), none outside a
        // bundle, and the variable through which the platform's loader inserts it into a
        // program; both come from the platform.
        std::optional<std::filesystem::path> compatibilityLibrary = std::nullopt;
        std::string libraryInsertionVariable = {};
    };

    // The published properties, of which observers are told.
    enum class Property {
        applications,
        selectedApplicationID,
        statuses,
        compatibilityMessages,
        alertMessage,
        serviceEnabled,
        systemTimeZoneIdentifier,
    };
    // Told before every assignment of a published property, also when the value stays the same.
    using Observer = std::function<void(Property)>;

    static inline const std::string kServiceEnabledKey = "serviceEnabled";
    static inline const std::string kManagedSessionsKey = ProcessLedger::kSessionsKey;
    static constexpr std::chrono::milliseconds kReconciliationInterval{2000};
    // A program Meridel started that crashes within this time of its start, or ends with a
    // failure status within kQuickFailureTime, did not start at all: its run state says why.
    static constexpr std::chrono::milliseconds kEarlyExitTime{5000};
    static constexpr std::chrono::milliseconds kQuickFailureTime{1500};
    // Whether an end tells of a start that failed rather than of a program the user closed:
    // - a signal the desktop or the user sends to close or end a program (SIGHUP when a
    //   terminal's window closes, SIGINT, SIGTERM, SIGKILL from a force quit) never is;
    // - any other signal (a crash: SIGSEGV, SIGABRT, SIGBUS…) is, within kEarlyExitTime;
    // - a failure status is only within kQuickFailureTime. A program that cannot start (a
    //   missing library, no display, refused arguments, a browser refusing to run as root)
    //   ends within a fraction of a second, before it shows anything; a person cannot see a
    //   window and close it that fast, and programs end with whatever status their last child
    //   or their close path leaves (a terminal closed with its shell running ends with 1).
    static bool isEarlyFailure(const ProcessExit& ended);
    static constexpr std::chrono::milliseconds kQuitTimeout{10000};

    // Loads the configuration, reads the takeover switch, restores the saved sessions and
    // computes every run state. Never fails: problems end up in `alertMessage`.
    static std::shared_ptr<MeridelModel> create(ConfigurationRepository repository,
                                                Services services);

    MeridelModel(const MeridelModel&) = delete;
    MeridelModel& operator=(const MeridelModel&) = delete;

    [[nodiscard]] Subscription observe(Observer observer);

    // Published state.
    const std::vector<ManagedApplication>& applications() const { return applications_; }
    const std::optional<Uuid>& selectedApplicationID() const { return selectedApplicationID_; }
    void setSelectedApplicationID(std::optional<Uuid> id);
    const std::map<Uuid, ApplicationRuntimeStatus>& statuses() const { return statuses_; }
    const std::map<Uuid, std::string>& compatibilityMessages() const {
        return compatibilityMessages_;
    }
    const std::optional<std::string>& alertMessage() const { return alertMessage_; }
    bool serviceEnabled() const { return serviceEnabled_; }
    // Stores the switch, marks running instances (on) or redirects pending takeovers to the
    // system zone (off), and refreshes the statuses; on every assignment. Answers why the switch
    // could not be stored for the next start (it holds until Meridel quits); none when it was.
    std::optional<std::string> setServiceEnabled(bool enabled);
    const std::string& systemTimeZoneIdentifier() const { return systemTimeZoneIdentifier_; }

    // Subscribes to launch and termination notices and starts the 2-second reconciliation.
    // Runs once; later calls do nothing.
    void start();

    // Quits the application's running instances, if any, and starts it in its zone; nothing
    // while an operation of the application is under way. `request`: what the start is asked
    // (files, links, arguments), as a takeover passes on what an ordinary start was asked.
    void launchOrRestart(const Uuid& id, std::optional<StartRequest> request = std::nullopt);

    // Starts the application in its zone with what `request` asks, as a start through its
    // desktop entry asks it, and never quits anything: with no instance running and nothing
    // under way this is a launch (its run state goes through launching); otherwise the program
    // is started once more in the zone, so that a program that keeps one instance hands the
    // request to it, as a second start from a menu does. `done` is told once the program was
    // started, or why it could not be (the text for the user), on the main thread.
    using StartCompletion = std::function<void(std::optional<std::string> failure)>;
    void startWithoutQuitting(const Uuid& id, StartRequest request, StartCompletion done);

    // Where the compatibility receipt of the operation with this token is written, in the
    // folder of all receipts.
    std::filesystem::path compatibilityReportURL(const Uuid& token) const;
    std::filesystem::path compatibilityReportFolder() const;

    // Configuration editing.
    Result<Uuid, EditError> addApplication(const std::filesystem::path& url);
    void removeApplication(const Uuid& id);
    Status<EditError> setTimeZone(const std::string& identifier, const Uuid& id);
    void setInterceptLaunches(bool intercept, const Uuid& id);
    void setCompatibilityMode(bool enabled, const Uuid& id);
    void revealApplication(const Uuid& id);
    void clearAlert();

    // Whether compatibility mode is offered for the application: its identifier is on the
    // list, and the library can reach its program.
    bool supportsCompatibilityMode(const ManagedApplication& application) const;
    // Whether the application runs in a sandbox that keeps an inserted library out (Flatpak,
    // Snap), whatever its identifier.
    bool isSandboxed(const ManagedApplication& application) const;

    // Run states.
    ApplicationRuntimeStatus status(const Uuid& id) const;
    void refreshStatuses();

    // Process tracking.
    // Where the application is now: its recorded location, else where its identifier is found.
    std::optional<std::filesystem::path> resolvedURL(const ManagedApplication& application) const;
    // The running processes with the application's identifier, from where it is now.
    std::vector<RunningApplicationPointer>
    runningApplications(const ManagedApplication& application) const;
    // The process ids of every managed application's running instances (an entry for each), from
    // one look at the processes.
    std::map<Uuid, std::vector<ProcessIdentifier>> instanceProcessIdentifiers();
    // The managed application a process event is of: by its location, else by a lone identifier.
    std::optional<ManagedApplication>
    managedApplication(const WorkspaceApplicationEvent& event) const;
    // Whether the process runs with the zone and compatibility mode the application has now.
    bool matchesCurrentConfiguration(ProcessIdentifier processIdentifier,
                                     const ManagedApplication& application) const;

    // Internal tables, read-only, for tests and diagnostics.
    const std::map<Uuid, ApplicationOperation>& operations() const { return operations_; }
    const std::map<ProcessIdentifier, ManagedProcessConfiguration>&
    managedProcessConfigurations() const {
        return ledger_.managed();
    }
    const std::set<ProcessIdentifier>& ignoredExistingProcessIdentifiers() const {
        return ledger_.ignored();
    }

private:
    MeridelModel(ConfigurationRepository repository, Services services);
    void initialize();

    // Tells the observers, then assigns.
    template <class T, class V>
    void assign(Property property, T& field, V&& value) {
        willChange(property);
        field = std::forward<V>(value);
    }
    void willChange(Property property);
    void setStatus(const Uuid& id, ApplicationRuntimeStatus status);
    void setAlert(std::optional<std::string> message);
    // Alerts the preferences' problem when it is new; a standing one is told once.
    void reportPreferencesProblem();
    std::optional<std::string> reportedPreferencesProblem_;
    // Tells the workspace the applications' locations (in the list's order; none for a missing
    // one), so that it knows their programs before it is asked for their processes.
    std::vector<std::optional<std::filesystem::path>> watchApplications();

    // The checks of a picked bundle or desktop entry, giving what a new record is made of.
    Result<BundleCandidate, EditError> checkPickedApplication(const std::filesystem::path& url);
    Result<BundleCandidate, EditError> checkDesktopEntry(const std::filesystem::path& url);

    // Process tracking and saved sessions.
    // A process that carries the marker of a managed launch (the program a launcher started
    // and left running) is that launch's: it takes the launch's configuration, saved at once.
    void adoptLaunchedProcess(const RunningApplication& process);
    void pruneProcessTracking();
    // Saves the ledger's sessions, tells of a failed write, and removes the receipts of the
    // sessions that ended.
    void persistManagedSessions();
    // Removes the receipts of launches whose process has ended, or that Meridel no longer
    // tracks: nothing reads them again. Those of tracked processes and of launches under way
    // stay.
    void removeReceiptsOfEndedSessions();

    // Editing.
    Status<ConfigurationSaveError>
    persistOrRollback(std::vector<ManagedApplication> previousApplications,
                      std::optional<Uuid> previousSelection, bool restoreSelection);
    ManagedApplication* findApplication(const Uuid& id);
    // Changes one field of the record (`change`) in a copy of the list, publishes the list and
    // saves it; a failed save puts the old list back, and alerts.
    Status<ConfigurationSaveError>
    updateRecord(const Uuid& id, const std::function<void(ManagedApplication&)>& change);

    // Launch monitoring and takeover.
    void handleNotice(WorkspaceNotice notice, const RunningApplicationPointer& application);
    void applicationDidLaunch(const WorkspaceApplicationEvent& event);
    void applicationDidTerminate(const WorkspaceApplicationEvent& event);
    void reconcileRunningApplications();
    // Acts on the takeover rule for the application's running instances.
    void applyTakeover(const ManagedApplication& application,
                       const std::vector<RunningApplicationPointer>& instances,
                       std::optional<ProcessIdentifier> launched);
    void markCurrentProcessesAsExisting();
    void markCurrentProcessesAsExisting(const ManagedApplication& application);
    void redirectPendingAutomaticOperationsToSystemTimeZone();
    void redirectPendingAutomaticOperationToSystemTimeZone(const Uuid& applicationID);
    // Launch operations.
    // The variables a launch of the application under `token` adds to the environment (its
    // zone, the launch's marker and, in compatibility mode, the library's); why not, otherwise.
    Result<std::map<std::string, std::string>, std::string>
    managedEnvironment(const ManagedApplication& application, const Uuid& token);
    // A start beside what runs or is under way (see startWithoutQuitting).
    void startAgain(const ManagedApplication& application, StartRequest request,
                    StartCompletion done);
    // Tells the start waiting for the operation with this token, if one does.
    void finishStart(const Uuid& operationToken, std::optional<std::string> failure);
    enum class Quitting { asNeeded, never };
    enum class Begun {
        refused,      // nothing began (one under way, a failure shown in the run state …)
        quitting,     // the running instances are asked to quit first
        launching,    // the start is under way
        instancesRun, // instances run, and the operation was not to quit them: nothing began
    };
    Begun beginOperation(const Uuid& applicationID, OperationOrigin origin,
                         std::optional<StartRequest> request = std::nullopt,
                         Quitting quitting = Quitting::asNeeded);
    void requestTermination(const std::vector<RunningApplicationPointer>& instances,
                            const ApplicationOperation& operation);
    void scheduleTerminationTimeout(const ApplicationOperation& operation);
    void launch(const ApplicationOperation& operation);
    void completeLaunch(const Uuid& applicationID, const Uuid& operationToken,
                        const RunningApplicationPointer& started,
                        std::optional<std::string> errorDescription);
    // Watches the process a launch started for an end soon after (see kEarlyExitTime).
    void watchForEarlyExit(const ApplicationOperation& operation,
                           const RunningApplicationPointer& started);
    // Shows as failed each watched launch whose program has ended at once with a failure.
    void reportEarlyExits();
    void finishWithFailure(const ApplicationOperation& operation, const std::string& message);
    std::optional<ApplicationOperation>
    currentOperation(const ApplicationOperation& operation) const;
    void refreshCompatibilityMessages();
    std::string receiptCheck(const RunningApplicationPointer& instance,
                             const ManagedApplication& application) const;
    // Points the workspace's fast launch watch at the managed applications' bundles (their
    // resolved locations, found by the status refresh).
    void updateWatchedBundles(std::vector<std::filesystem::path> bundles);

    // Published.
    std::vector<ManagedApplication> applications_;
    std::optional<Uuid> selectedApplicationID_;
    std::map<Uuid, ApplicationRuntimeStatus> statuses_;
    std::map<Uuid, std::string> compatibilityMessages_;
    std::optional<std::string> alertMessage_;
    bool serviceEnabled_ = true;
    std::string systemTimeZoneIdentifier_;

    // Private.
    ConfigurationRepository repository_;
    Services services_;
    std::vector<Subscription> notificationSubscriptions_;
    std::map<Uuid, ApplicationOperation> operations_;
    ProcessLedger ledger_{services_.workspace, services_.preferences};
    // The running applications as one refresh saw them, each with its canonical location: a
    // refresh asks the workspace once rather than once per managed application.
    struct RunningSnapshot {
        RunningApplicationPointer application;
        std::optional<std::string> location;
    };
    std::optional<std::vector<RunningSnapshot>> refreshSnapshot_;
    // The applications' locations as the refresh found them (in the list's order).
    std::vector<std::optional<std::filesystem::path>> refreshLocations_;
    // Canonical paths worked out during the refresh, each asked of the disk once.
    mutable std::map<std::filesystem::path, std::string> refreshCanonicalPaths_;
    // One look at the running applications for a whole refresh (the statuses, then the
    // takeovers): the outermost scope tells the workspace the applications' locations, takes
    // the snapshot and drops it at its end; scopes nested in it share it.
    class RefreshScope {
    public:
        explicit RefreshScope(MeridelModel& model);
        ~RefreshScope();
        RefreshScope(const RefreshScope&) = delete;
        RefreshScope& operator=(const RefreshScope&) = delete;

    private:
        MeridelModel& model_;
        bool outermost_;
    };
    std::string canonicalPathInRefresh(const std::filesystem::path& path) const;
    // Every running application, from the refresh's snapshot while one is taken.
    std::vector<RunningApplicationPointer> allRunningApplications() const;
    Subscription reconciliationTimer_;
    bool started_ = false;

    std::map<int, Observer> observers_;
    int nextObserver_ = 0;
    std::vector<std::filesystem::path> watchedBundles_;
    // The processes of recent launches, until they have run longer than kEarlyExitTime.
    struct LaunchWatch {
        Uuid applicationID;
        Uuid operationToken;
        std::string displayName;
        RunningApplicationPointer process;
    };
    std::vector<LaunchWatch> launchWatches_;
    // The starts (startWithoutQuitting) waiting for their operation's launch, by its token.
    std::map<Uuid, StartCompletion> waitingStarts_;
    // Applications whose last launch ended at once with a failure, with the text that says so:
    // their run state stays failed while they do not run, until they run again or an operation
    // on them begins (no alert carries the text).
    std::map<Uuid, std::string> endedAtStart_;
};

} // namespace meridel
