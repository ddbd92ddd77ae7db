// Launch monitoring and automatic takeover: workspace notices, the reconciliation pass, and
// the marking of instances the takeover leaves alone.
#include "base/CanonicalPath.h"
#include "model/MeridelModel.h"

namespace meridel {

namespace {

constexpr std::chrono::milliseconds kTerminationRecheckDelay{250};

} // namespace

void MeridelModel::handleNotice(WorkspaceNotice notice,
                                const RunningApplicationPointer& application) {
    if (!application)
        return;
    auto bundleIdentifier = application->bundleIdentifier();
    if (!bundleIdentifier)
        return;
    const auto url = application->bundleURL();
    WorkspaceApplicationEvent event{application->processIdentifier(), std::move(*bundleIdentifier),
                                    url ? std::optional(canonicalBundlePath(*url)) : std::nullopt};
    // Handled as a step of its own, never inside the notice's callback.
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    services_.scheduler.post([weak, notice, event = std::move(event)] {
        auto model = weak.lock();
        if (!model)
            return;
        if (notice == WorkspaceNotice::didLaunch)
            model->applicationDidLaunch(event);
        else
            model->applicationDidTerminate(event);
    });
}

void MeridelModel::applicationDidLaunch(const WorkspaceApplicationEvent& event) {
    const auto process = services_.workspace.runningApplication(event.processIdentifier);
    if (!process || process->isTerminated())
        return;
    const auto application = managedApplication(event);
    if (!application)
        return;

    if (const auto found = operations_.find(application->id); found != operations_.end()) {
        ApplicationOperation operation = found->second;
        if (operation.phase == OperationPhase::launching) {
            operation.observedProcessIdentifiers.insert(event.processIdentifier);
            operations_[application->id] = std::move(operation);
        } else if (!process->isTerminated()) {
            // Started while Meridel is quitting the application: asked to quit at once.
            process->terminate();
        }
        return;
    }

    adoptLaunchedProcess(*process);
    if (matchesCurrentConfiguration(event.processIdentifier, *application)) {
        setStatus(application->id, ApplicationRuntimeStatus::runningManaged());
        return;
    }
    setStatus(application->id, ApplicationRuntimeStatus::runningNeedsRestart());
    // A process Meridel launched is never taken over, even when its settings have changed
    // since: on Linux its launch notice may arrive after the launch was recorded.
    if (managedProcessConfigurations_.count(event.processIdentifier))
        return;
    if (!serviceEnabled_ || !application->interceptLaunches ||
        ignoredExistingProcessIdentifiers_.count(event.processIdentifier))
        return;

    // The start is taken over when it is the application's one instance. A start that has
    // already ended (a second start that handed its link to the running instance) leaves that
    // instance alone: it is not the start this notice is about.
    const auto instances = runningApplications(*application);
    if (instances.size() == 1 &&
        instances.front()->processIdentifier() == event.processIdentifier) {
        beginOperation(application->id, OperationOrigin::automatic);
    } else if (instances.size() > 1) {
        for (const auto& instance : instances)
            ignoredExistingProcessIdentifiers_.insert(instance->processIdentifier());
    }
}

void MeridelModel::applicationDidTerminate(const WorkspaceApplicationEvent& event) {
    managedProcessConfigurations_.erase(event.processIdentifier);
    ignoredExistingProcessIdentifiers_.erase(event.processIdentifier);
    persistManagedSessions();

    const auto application = managedApplication(event);
    if (!application) {
        refreshStatuses();
        return;
    }
    const auto found = operations_.find(application->id);
    if (found == operations_.end() || found->second.phase != OperationPhase::quitting) {
        refreshStatuses();
        return;
    }

    // When the last instance is gone, a quarter second later, the operation goes on to launch.
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    services_.scheduler.postAfter(
        kTerminationRecheckDelay, [weak, kept = found->second, application = *application] {
            auto model = weak.lock();
            if (!model)
                return;
            const auto current = model->operations_.find(kept.applicationID);
            if (current == model->operations_.end() || current->second.token != kept.token)
                return;
            if (current->second.phase == OperationPhase::quitting &&
                model->runningApplications(application).empty())
                model->launch(current->second);
        });
}

void MeridelModel::reconcileRunningApplications() {
    // The statuses and the takeovers are answered from the same look at the processes.
    const RefreshScope scope(*this);
    refreshStatuses();
    if (!serviceEnabled_)
        return;
    // A copy: beginning an operation may change the table of operations, not the list.
    const auto applications = applications_;
    for (const auto& application : applications) {
        if (!application.interceptLaunches || operations_.count(application.id))
            continue;
        const auto instances = runningApplications(application);
        std::vector<ProcessIdentifier> candidates;
        for (const auto& instance : instances) {
            const auto pid = instance->processIdentifier();
            if (!managedProcessConfigurations_.count(pid) &&
                !ignoredExistingProcessIdentifiers_.count(pid))
                candidates.push_back(pid);
        }
        if (candidates.empty())
            continue;
        if (instances.size() == 1)
            beginOperation(application.id, OperationOrigin::automatic);
        else
            ignoredExistingProcessIdentifiers_.insert(candidates.begin(), candidates.end());
    }
}

void MeridelModel::markCurrentProcessesAsExisting() {
    for (const auto& application : applications_)
        markCurrentProcessesAsExisting(application);
}

void MeridelModel::markCurrentProcessesAsExisting(const ManagedApplication& application) {
    for (const auto& instance : runningApplications(application))
        ignoredExistingProcessIdentifiers_.insert(instance->processIdentifier());
}

void MeridelModel::redirectPendingAutomaticOperationsToSystemTimeZone() {
    for (auto& [id, operation] : operations_)
        if (operation.origin == OperationOrigin::automatic &&
            operation.phase == OperationPhase::quitting)
            operation.launchMode = LaunchMode::system;
}

void MeridelModel::redirectPendingAutomaticOperationToSystemTimeZone(const Uuid& applicationID) {
    const auto found = operations_.find(applicationID);
    if (found != operations_.end() && found->second.origin == OperationOrigin::automatic &&
        found->second.phase == OperationPhase::quitting)
        found->second.launchMode = LaunchMode::system;
}

void MeridelModel::setServiceEnabled(bool enabled) {
    assign(Property::serviceEnabled, serviceEnabled_, enabled);
    services_.preferences.setBoolean(kServiceEnabledKey, enabled);
    reportPreferencesProblem();
    if (enabled)
        markCurrentProcessesAsExisting();
    else
        redirectPendingAutomaticOperationsToSystemTimeZone();
    refreshStatuses();
}

} // namespace meridel
