// Launch operations: quit the running instances of an application, then start it anew with
// its zone in the environment, and record the process that was started.
#include "base/CompatibilityContract.h"
#include "base/SystemError.h"
#include "model/CompatibilityReceipt.h"
#include "model/MeridelModel.h"
#include "model/ModelTexts.h"
#include "storage/FileIO.h"
#include "timezones/TimeZones.h"
#include <algorithm>

namespace meridel {

namespace fs = std::filesystem;

namespace {

// The loader splits its insertion variable at spaces and colons, and the library's own clean-up
// at any white space: a path holding one would name another file, or none.
bool isLoadablePath(const fs::path& library) {
    return library.native().find_first_of(" :\t\n\r\v\f") == std::string::npos;
}

} // namespace

void MeridelModel::launchOrRestart(const Uuid& id, std::optional<StartRequest> request) {
    if (operations_.count(id))
        return;
    beginOperation(id, OperationOrigin::manual, std::move(request));
}

fs::path MeridelModel::compatibilityReportFolder() const {
    return repository_.fileURL().parent_path() / "compatibility";
}

fs::path MeridelModel::compatibilityReportURL(const Uuid& token) const {
    return compatibilityReportFolder() / (token.toString() + contract::kReceiptExtension);
}

std::optional<ApplicationOperation>
MeridelModel::currentOperation(const ApplicationOperation& operation) const {
    const auto found = operations_.find(operation.applicationID);
    if (found == operations_.end() || found->second.token != operation.token)
        return std::nullopt;
    return found->second;
}

MeridelModel::Begun MeridelModel::beginOperation(const Uuid& applicationID, OperationOrigin origin,
                                                 std::optional<StartRequest> request,
                                                 Quitting quitting) {
    if (operations_.count(applicationID))
        return Begun::refused;
    const ManagedApplication* found = findApplication(applicationID);
    if (!found)
        return Begun::refused;
    const ManagedApplication application = *found;
    // What this operation ends of the application's earlier launches, it ends on purpose.
    std::erase_if(launchWatches_,
                  [&](const LaunchWatch& watch) { return watch.applicationID == applicationID; });
    const auto instances = runningApplications(application);
    // A takeover replaces a start that runs. One gone since it was told of (a launcher that
    // started its program detached and exited) leaves nothing to replace: a start in its place
    // would stand beside the program it left, two instances that are never taken over. That
    // program is told of, and taken over, on its own.
    if (origin == OperationOrigin::automatic && instances.empty())
        return Begun::refused;
    if (quitting == Quitting::never && !instances.empty())
        return Begun::instancesRun;
    const Uuid token = Uuid::random();
    auto environment = managedEnvironment(application, token);
    if (!environment) {
        // Nothing has been quit; an automatic takeover leaves these instances alone from now on.
        setStatus(application.id, ApplicationRuntimeStatus::failed(environment.error()));
        setAlert(environment.error());
        if (origin == OperationOrigin::automatic)
            for (const auto& instance : instances)
                ledger_.ignore(instance->processIdentifier());
        return Begun::refused;
    }

    ApplicationOperation operation;
    operation.token = token;
    operation.applicationID = application.id;
    operation.displayName = application.displayName;
    operation.requestedTimeZoneIdentifier = application.timeZoneIdentifier;
    operation.requestedCompatibilityMode = application.usesCompatibilityMode;
    operation.managedEnvironment = std::move(environment).value();
    operation.origin = origin;
    operation.phase = instances.empty() ? OperationPhase::launching : OperationPhase::quitting;
    operation.launchMode = LaunchMode::managed;
    // A takeover quits an ordinary start: what it was asked (a link clicked, a file opened) goes
    // to the start in its place. So does a restart asked for nothing new: the program comes
    // back as it was started (xclock -digital stays digital).
    if (instances.size() == 1 && (origin == OperationOrigin::automatic || !request))
        operation.startRequest = instances.front()->startRequest();
    else if (request)
        operation.startRequest = std::move(request);
    operations_[application.id] = operation;
    if (!instances.empty()) {
        requestTermination(instances, operation);
        return Begun::quitting;
    }
    launch(operation);
    // The launch may have ended already (a location gone, a start refused at once).
    return operations_.count(application.id) ? Begun::launching : Begun::refused;
}

Result<std::map<std::string, std::string>, std::string>
MeridelModel::managedEnvironment(const ManagedApplication& application, const Uuid& token) {
    std::map<std::string, std::string> environment{{"TZ", application.timeZoneIdentifier},
                                                   {contract::kManagedVariable, token.toString()}};
    if (!application.usesCompatibilityMode)
        return environment;
    const auto& library = services_.compatibilityLibrary;
    if (!supportsCompatibilityMode(application))
        return describe(CompatibilityLaunchError::unsupportedApplication);
    if (!library || !library->is_absolute() || !isLoadablePath(*library) ||
        !services_.workspace.isReadableFile(*library))
        return describe(CompatibilityLaunchError::missingLibrary);
    const fs::path receipt = compatibilityReportURL(token);
    environment.emplace(services_.libraryInsertionVariable, library->string());
    environment.emplace(contract::kCompatibilityVariable, "1");
    environment.emplace(contract::kTargetBundleIdentifierVariable, application.bundleIdentifier);
    environment.emplace(contract::kReportPathVariable, receipt.string());
    if (auto failure = services_.workspace.prepareReceiptFolder(receipt.parent_path()))
        return std::move(*failure);
    return environment;
}

void MeridelModel::startWithoutQuitting(const Uuid& id, StartRequest request,
                                        StartCompletion done) {
    const ManagedApplication* found = findApplication(id);
    if (!found) {
        done(describe(ManagedApplicationError::applicationNotFound));
        return;
    }
    const ManagedApplication application = *found;
    // Nothing runs and nothing is under way: an ordinary launch, whose operation quits nothing
    // since there is nothing to quit.
    if (!operations_.count(id)) {
        switch (beginOperation(id, OperationOrigin::manual, request, Quitting::never)) {
        case Begun::launching:
            waitingStarts_[operations_.at(id).token] = std::move(done);
            return;
        case Begun::refused:
            done(status(id).failureMessage().value_or(
                describe(ManagedApplicationError::applicationNotFound)));
            return;
        case Begun::instancesRun:
        case Begun::quitting: // never asked to quit
            break;            // the start goes beside what runs
        }
    }
    startAgain(application, std::move(request), std::move(done));
}

void MeridelModel::startAgain(const ManagedApplication& application, StartRequest request,
                              StartCompletion done) {
    const auto location = resolvedURL(application);
    if (!location) {
        done(describe(ManagedApplicationError::applicationNotFound));
        return;
    }
    if (!isKnownTimeZone(application.timeZoneIdentifier)) {
        done(describe(ManagedApplicationError::invalidTimeZone));
        return;
    }
    const Uuid token = Uuid::random();
    auto environment = managedEnvironment(application, token);
    if (!environment) {
        done(environment.error());
        return;
    }
    OpenConfiguration configuration;
    configuration.activates = true;
    configuration.addsToRecentItems = true;
    configuration.createsNewApplicationInstance = true;
    configuration.environment = std::move(environment).value();
    configuration.request = std::move(request);
    const ManagedProcessConfiguration managed{
        application.timeZoneIdentifier, application.usesCompatibilityMode,
        application.usesCompatibilityMode ? std::optional(token) : std::nullopt};
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    services_.workspace.openApplication(
        *location, configuration,
        [weak, id = application.id, name = application.displayName, token, managed,
         done = std::move(done)](RunningApplicationPointer started,
                                 std::optional<std::string> error) {
            const auto model = weak.lock();
            if (error || !model) {
                done(error ? std::optional(model_texts::launchFailed(name, *error)) : error);
                return;
            }
            // The program started in the zone is Meridel's launch, as any other: a second
            // instance it becomes runs in the zone, and one that hands its request over ends.
            if (started) {
                const ManagedApplication* application = model->findApplication(id);
                model->ledger_.recordManagedLaunch(
                    started->processIdentifier(), managed, token.toString(),
                    application ? model->resolvedURL(*application) : std::nullopt);
                model->persistManagedSessions();
                model->refreshStatuses();
            }
            done(std::nullopt);
        });
}

void MeridelModel::finishStart(const Uuid& operationToken, std::optional<std::string> failure) {
    const auto waiting = waitingStarts_.find(operationToken);
    if (waiting == waitingStarts_.end())
        return;
    auto done = std::move(waiting->second);
    waitingStarts_.erase(waiting);
    done(std::move(failure));
}

void MeridelModel::requestTermination(const std::vector<RunningApplicationPointer>& instances,
                                      const ApplicationOperation& operation) {
    if (!currentOperation(operation))
        return;
    setStatus(operation.applicationID, ApplicationRuntimeStatus::quitting());
    bool refused = false;
    for (const auto& instance : instances) {
        if (instance->isTerminated())
            continue;
        if (!instance->terminate())
            refused = true; // the others are still asked
    }
    if (refused)
        finishWithFailure(operation, model_texts::quitRefused(operation.displayName));
    else
        scheduleTerminationTimeout(operation);
}

void MeridelModel::scheduleTerminationTimeout(const ApplicationOperation& operation) {
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    services_.scheduler.postAfter(kQuitTimeout, [weak, operation] {
        const auto model = weak.lock();
        if (!model)
            return;
        const auto current = model->currentOperation(operation);
        if (!current || current->phase != OperationPhase::quitting)
            return;
        const ManagedApplication* application = model->findApplication(operation.applicationID);
        if (!application)
            return;
        if (!model->runningApplications(*application).empty()) {
            model->finishWithFailure(*current, model_texts::quitTimedOut(current->displayName));
            return;
        }
        model->launch(*current);
    });
}

void MeridelModel::launch(const ApplicationOperation& operation) {
    auto current = currentOperation(operation);
    if (!current)
        return;
    const ManagedApplication* application = findApplication(current->applicationID);
    const auto location = application ? resolvedURL(*application) : std::nullopt;
    if (!location) {
        finishWithFailure(*current, describe(ManagedApplicationError::applicationNotFound));
        return;
    }
    if (current->origin == OperationOrigin::automatic &&
        (!serviceEnabled_ || !application->interceptLaunches))
        current->launchMode = LaunchMode::system;
    if (current->launchMode == LaunchMode::managed &&
        !isKnownTimeZone(current->requestedTimeZoneIdentifier)) {
        finishWithFailure(*current, describe(ManagedApplicationError::invalidTimeZone));
        return;
    }
    current->phase = OperationPhase::launching;
    operations_[current->applicationID] = *current;
    setStatus(current->applicationID, ApplicationRuntimeStatus::launching());

    OpenConfiguration configuration;
    configuration.activates = true;
    configuration.addsToRecentItems = true;
    configuration.createsNewApplicationInstance = true;
    configuration.allowsRunningApplicationSubstitution = false;
    if (current->launchMode == LaunchMode::managed)
        configuration.environment = current->managedEnvironment;
    configuration.request = current->startRequest;

    std::weak_ptr<MeridelModel> weak = weak_from_this();
    services_.workspace.openApplication(
        *location, configuration,
        [weak, applicationID = current->applicationID, token = current->token](
            RunningApplicationPointer started, std::optional<std::string> error) {
            if (auto model = weak.lock())
                model->completeLaunch(applicationID, token, started, std::move(error));
        });
}

void MeridelModel::completeLaunch(const Uuid& applicationID, const Uuid& operationToken,
                                  const RunningApplicationPointer& started,
                                  std::optional<std::string> errorDescription) {
    const auto found = operations_.find(applicationID);
    if (found == operations_.end() || found->second.token != operationToken)
        return;
    const ApplicationOperation operation = found->second;
    operations_.erase(found);

    if (errorDescription) {
        const std::string message =
            model_texts::launchFailed(operation.displayName, *errorDescription);
        setStatus(applicationID, ApplicationRuntimeStatus::failed(message));
        setAlert(message);
        finishStart(operation.token, message);
        return;
    }
    std::optional<ProcessIdentifier> pid;
    if (started)
        pid = started->processIdentifier();
    if (!pid && operation.observedProcessIdentifiers.size() == 1)
        pid = *operation.observedProcessIdentifiers.begin();
    if (pid) {
        if (operation.launchMode == LaunchMode::system) {
            ledger_.ignore(*pid);
        } else {
            const ManagedProcessConfiguration configuration{
                operation.requestedTimeZoneIdentifier, operation.requestedCompatibilityMode,
                operation.requestedCompatibilityMode ? std::optional(operation.token)
                                                     : std::nullopt};
            const ManagedApplication* application = findApplication(applicationID);
            ledger_.recordManagedLaunch(*pid, configuration, operation.token.toString(),
                                        application ? resolvedURL(*application) : std::nullopt);
            persistManagedSessions();
        }
    }
    if (started)
        watchForEarlyExit(operation, started);
    refreshStatuses();
    finishStart(operation.token, std::nullopt);
}

void MeridelModel::watchForEarlyExit(const ApplicationOperation& operation,
                                     const RunningApplicationPointer& started) {
    launchWatches_.push_back(
        {operation.applicationID, operation.token, operation.displayName, started});
    // Past that time any end is no early one; the reaper's word comes within moments of the end,
    // so the watch is dropped a while later.
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    services_.scheduler.postAfter(2 * kEarlyExitTime, [weak, token = operation.token] {
        if (auto model = weak.lock())
            std::erase_if(model->launchWatches_,
                          [&](const LaunchWatch& watch) { return watch.operationToken == token; });
    });
}

void MeridelModel::reportEarlyExits() {
    std::vector<LaunchWatch> failed;
    std::erase_if(launchWatches_, [&](const LaunchWatch& watch) {
        // A later operation on the application (a restart) drops its watches as it begins:
        // an end that Meridel asked for is no failure. So does the application's removal.
        if (!findApplication(watch.applicationID))
            return true;
        const auto ended = watch.process->exitStatus();
        if (!ended)
            return false;
        if (isEarlyFailure(*ended))
            failed.push_back(watch);
        return true;
    });
    for (const auto& watch : failed) {
        const auto ended = *watch.process->exitStatus();
        const std::string message = model_texts::endedAtOnce(
            watch.displayName,
            ended.kind == ProcessExit::Kind::signalled
                ? model_texts::endedBySignal(ended.signalName.empty() ? std::to_string(ended.number)
                                                                      : ended.signalName)
                : model_texts::endedWithStatus(ended.number),
            watch.process->output());
        // Not an operation of Meridel's that failed: the run state tells it (and a notification
        // while the window is hidden, and the command line's answer), no alert.
        endedAtStart_[watch.applicationID] = message;
        setStatus(watch.applicationID, ApplicationRuntimeStatus::failed(message));
    }
}

bool MeridelModel::isEarlyFailure(const ProcessExit& ended) {
    if (ended.kind == ProcessExit::Kind::signalled) {
        constexpr int kClosingSignals[] = {1 /* SIGHUP */, 2 /* SIGINT */, 9 /* SIGKILL */,
                                           15 /* SIGTERM */};
        if (std::find(std::begin(kClosingSignals), std::end(kClosingSignals), ended.number) !=
            std::end(kClosingSignals))
            return false;
        return ended.lifetime <= kEarlyExitTime;
    }
    return ended.number != 0 && ended.lifetime <= kQuickFailureTime;
}

void MeridelModel::finishWithFailure(const ApplicationOperation& operation,
                                     const std::string& message) {
    if (!currentOperation(operation))
        return;
    operations_.erase(operation.applicationID);
    setStatus(operation.applicationID, ApplicationRuntimeStatus::failed(message));
    setAlert(message);
    finishStart(operation.token, message);
}

} // namespace meridel
