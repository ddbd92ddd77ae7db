// Launch monitoring and automatic takeover: workspace notices, the reconciliation pass, and
// the marking of instances the takeover leaves alone.
#include "base/CanonicalPath.h"
#include "model/MeridelModel.h"

namespace meridel {

namespace {

// How long after an instance's end the takeover looks again before it starts the application.
// The instances of a program end one notice at a time, and a program that keeps one instance
// (a lock file, a socket, a bus name) releases it only as its last process goes: a start at
// once could find the old instance still holding it and hand itself over to it.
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
    // On Linux a launch notice may arrive after Meridel recorded the launch: the rule leaves a
    // process Meridel started alone, even when its settings have changed since.
    applyTakeover(*application, runningApplications(*application), event.processIdentifier);
}

void MeridelModel::applyTakeover(const ManagedApplication& application,
                                 const std::vector<RunningApplicationPointer>& instances,
                                 std::optional<ProcessIdentifier> launched) {
    TakeoverFacts facts{serviceEnabled_,
                        application.interceptLaunches,
                        operations_.count(application.id) != 0,
                        {},
                        launched};
    for (const auto& instance : instances)
        facts.instances.push_back(instance->processIdentifier());
    // Read of the system, so asked only where it could change the answer.
    if (instances.size() == 1 && instances.front()->isAwaitedByCaller())
        facts.awaited.push_back(instances.front()->processIdentifier());
    const auto decision = decideTakeover(facts, ledger_);
    switch (decision.action) {
    case TakeoverDecision::Action::none:
        break;
    case TakeoverDecision::Action::takeOver:
        beginOperation(application.id, OperationOrigin::automatic);
        break;
    case TakeoverDecision::Action::leaveAlone:
        for (const auto pid : decision.leftAlone)
            ledger_.ignore(pid);
        break;
    }
}

void MeridelModel::applicationDidTerminate(const WorkspaceApplicationEvent& event) {
    ledger_.forget(event.processIdentifier);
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

    // Once no instance is left at the look again, the operation goes on to launch.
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
    for (const auto& application : applications)
        // The rule would answer nothing for these; their instances are not even looked up.
        if (application.interceptLaunches && !operations_.count(application.id))
            applyTakeover(application, runningApplications(application), std::nullopt);
}

void MeridelModel::markCurrentProcessesAsExisting() {
    for (const auto& application : applications_)
        markCurrentProcessesAsExisting(application);
}

void MeridelModel::markCurrentProcessesAsExisting(const ManagedApplication& application) {
    for (const auto& instance : runningApplications(application))
        ledger_.ignore(instance->processIdentifier());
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

std::optional<std::string> MeridelModel::setServiceEnabled(bool enabled) {
    assign(Property::serviceEnabled, serviceEnabled_, enabled);
    services_.preferences.setBoolean(kServiceEnabledKey, enabled);
    auto notStored = services_.preferences.writeProblem();
    reportPreferencesProblem();
    if (enabled)
        markCurrentProcessesAsExisting();
    else
        redirectPendingAutomaticOperationsToSystemTimeZone();
    refreshStatuses();
    return notStored;
}

} // namespace meridel
