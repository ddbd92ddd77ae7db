/*
 * Sets the model up, publishes its state to observers and works out each application's run state.
 * create loads everything and computes the first states; start then adds the launch and
 * termination notices and the repeating reconciliation. A refresh opens a RefreshScope, which
 * finds the bundles and takes one snapshot of the running processes, and then picks a state per
 * application from its location, its operation and its instances, in that order. After setup,
 * changes here go through assign or setStatus, which tell observers before the value changes.
 */
#include "model/MeridelModel.h"
#include "model/ModelTexts.h"

#include <set>

#include "base/CanonicalPath.h"
#include "base/Overloaded.h"

namespace meridel {

// The visitor needs a case for each alternative of EditError; adding one to the variant without a
// handler here does not compile.
std::string describe(const EditError& error) {
    return std::visit(Overloaded{[](ManagedApplicationError e) { return describe(e); },
                                 [](const ConfigurationSaveError& e) { return e.description; },
                                 [](const DesktopEntryRefusal& e) { return e.description; }},
                      error);
}

MeridelModel::MeridelModel(ConfigurationRepository repository, Services services)
    : repository_(std::move(repository)), services_(std::move(services)) {}

std::shared_ptr<MeridelModel> MeridelModel::create(ConfigurationRepository repository,
                                                   Services services) {
    // Uses new because make_shared cannot reach the private constructor. initialize waits until
    // the shared_ptr owns the object, as weak_from_this gives an empty pointer before that.
    std::shared_ptr<MeridelModel> model(
        new MeridelModel(std::move(repository), std::move(services)));
    model->initialize();
    return model;
}

void MeridelModel::initialize() {
    systemTimeZoneIdentifier_ = services_.systemTimeZoneIdentifier();

    auto loaded = repository_.load();
    if (loaded) {
        applications_ = std::move(loaded).value().applications;
    } else {
        applications_.clear();
        const std::string backup = repository_.backupCorruptConfiguration();
        alertMessage_ = model_texts::configurationReadFailed(loaded.error().description(), backup);
    }

    // A broken preferences store was set aside: the user learns it with any configuration problem.
    if (auto problem = services_.preferences.problem()) {
        alertMessage_ = alertMessage_ ? *alertMessage_ + "\n" + *problem : *problem;
        // Remembered so that reportPreferencesProblem does not alert the same text again.
        reportedPreferencesProblem_ = std::move(problem);
    }

    // The initial value is read, never written back, and has no side effects.
    serviceEnabled_ = services_.preferences.contains(kServiceEnabledKey)
                          ? services_.preferences.boolean(kServiceEnabledKey)
                          : true;
    selectedApplicationID_ =
        applications_.empty() ? std::nullopt : std::optional<Uuid>(applications_.front().id);

    // Sessions are matched with running processes only once the platform knows the programs.
    watchApplications();
    if (ledger_.restoreSessions())
        reportPreferencesProblem();
    removeReceiptsOfEndedSessions();
    refreshStatuses();
}

// The result has one entry per application, so its indexes match applications_, while the watched
// list skips the gaps: with three applications and the second missing, it returns 3 entries and
// watches 2.
std::vector<std::optional<std::filesystem::path>> MeridelModel::watchApplications() {
    std::vector<std::optional<std::filesystem::path>> locations;
    std::vector<std::filesystem::path> watched;
    for (const auto& application : applications_) {
        locations.push_back(resolvedURL(application));
        if (locations.back())
            watched.push_back(*locations.back());
    }
    // A bundle that moved, or an application added or removed, changes what is watched.
    updateWatchedBundles(std::move(watched));
    return locations;
}

Subscription MeridelModel::observe(Observer observer) {
    const int key = nextObserver_++;
    observers_[key] = std::move(observer);
    // Held weakly so that a subscription may outlive the model; its callback then does nothing.
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    return Subscription([weak, key] {
        if (auto model = weak.lock())
            model->observers_.erase(key);
    });
}

void MeridelModel::willChange(Property property) {
    // A copy: an observer may end its own subscription while being told.
    const auto observers = observers_;
    // An observer removed by another one during this round is skipped, and one added during it
    // first hears of the next change.
    for (const auto& [key, observer] : observers)
        if (observers_.count(key))
            observer(property);
}

void MeridelModel::setSelectedApplicationID(std::optional<Uuid> id) {
    assign(Property::selectedApplicationID, selectedApplicationID_, std::move(id));
}

void MeridelModel::setStatus(const Uuid& id, ApplicationRuntimeStatus status) {
    willChange(Property::statuses);
    statuses_.insert_or_assign(id, std::move(status));
}

void MeridelModel::setAlert(std::optional<std::string> message) {
    assign(Property::alertMessage, alertMessage_, std::move(message));
}

void MeridelModel::clearAlert() {
    setAlert(std::nullopt);
}

void MeridelModel::start() {
    if (started_)
        return;
    started_ = true;
    // Done before the notices and the timer are set up, so programs already running are marked
    // before the first of them is handled.
    markCurrentProcessesAsExisting();

    // Notices are handled one main-thread step after they arrive, with the model held weakly.
    std::weak_ptr<MeridelModel> weak = weak_from_this();
    for (const WorkspaceNotice kind : {WorkspaceNotice::didLaunch, WorkspaceNotice::didTerminate}) {
        notificationSubscriptions_.push_back(services_.workspace.subscribe(
            [weak, kind](WorkspaceNotice notice, const RunningApplicationPointer& application) {
                // Each subscription handles its own kind only; otherwise a notice passed to both
                // would be handled twice.
                if (notice != kind)
                    return;
                if (auto model = weak.lock())
                    model->handleNotice(notice, application);
            }));
    }
    reconciliationTimer_ = services_.scheduler.repeatEvery(kReconciliationInterval, [weak] {
        if (auto model = weak.lock())
            model->reconcileRunningApplications();
    });
    refreshStatuses();
}

ApplicationRuntimeStatus MeridelModel::status(const Uuid& id) const {
    const auto found = statuses_.find(id);
    return found == statuses_.end() ? ApplicationRuntimeStatus::notRunning() : found->second;
}

void MeridelModel::refreshStatuses() {
    const std::string systemZone = services_.systemTimeZoneIdentifier();
    // assign tells observers even when the value is the same, so this check keeps an unchanged
    // zone from being announced at every refresh.
    if (systemZone != systemTimeZoneIdentifier_)
        assign(Property::systemTimeZoneIdentifier, systemTimeZoneIdentifier_, systemZone);

    // Building the scope fills refreshLocations_, which the loop below reads, and the scope must
    // live until the function ends. Inside an outer scope it reuses that one's data.
    const RefreshScope scope(*this);
    const auto& locations = refreshLocations_;

    pruneProcessTracking();
    // Observers told by setStatus must not edit the list during this loop: application refers into
    // it, and locations is matched to it by index.
    for (std::size_t index = 0; index < applications_.size(); ++index) {
        const ManagedApplication& application = applications_[index];
        // Tested first, so a missing bundle shows as missing even while an operation on it is
        // under way.
        if (!locations[index]) {
            setStatus(application.id, ApplicationRuntimeStatus::missing());
            continue;
        }
        if (const auto operation = operations_.find(application.id);
            operation != operations_.end()) {
            endedAtStart_.erase(application.id); // a new start: the last one's end is past
            setStatus(application.id, operation->second.phase == OperationPhase::launching
                                          ? ApplicationRuntimeStatus::launching()
                                          : ApplicationRuntimeStatus::quitting());
            continue;
        }
        const auto instances = runningApplications(application);
        if (instances.empty()) {
            const auto ended = endedAtStart_.find(application.id);
            setStatus(application.id, ended != endedAtStart_.end()
                                          ? ApplicationRuntimeStatus::failed(ended->second)
                                          : ApplicationRuntimeStatus::notRunning());
            continue;
        }
        endedAtStart_.erase(application.id); // running again
        bool allManaged = true;
        for (const auto& instance : instances) {
            // Must precede the comparison, because adopting can give the process the configuration
            // it is compared with.
            adoptLaunchedProcess(*instance);
            if (!matchesCurrentConfiguration(instance->processIdentifier(), application)) {
                // One mismatch decides: with two instances, one matching and one not, the state is
                // runningNeedsRestart.
                allManaged = false;
                break;
            }
        }
        setStatus(application.id, allManaged ? ApplicationRuntimeStatus::runningManaged()
                                             : ApplicationRuntimeStatus::runningNeedsRestart());
    }
    reportEarlyExits();

    refreshCompatibilityMessages();
}

MeridelModel::RefreshScope::RefreshScope(MeridelModel& model)
    : model_(model), outermost_(!model.refreshSnapshot_) {
    if (!outermost_)
        return;
    // The platform learns every application's programs before it is asked for their processes;
    // then one look at the running applications answers the whole refresh.
    model_.refreshLocations_ = model_.watchApplications();
    // Locations are resolved only for processes of the managed applications' identifiers.
    std::set<std::string> identifiers;
    for (const auto& application : model_.applications_)
        identifiers.insert(application.bundleIdentifier);
    std::vector<RunningSnapshot> snapshot;
    for (auto& running : model_.services_.workspace.runningApplications()) {
        if (running->isTerminated())
            continue;
        // Other processes stay in the snapshot without a location, which saves resolving their
        // paths. Both values are read before running is moved from.
        const auto identifier = running->bundleIdentifier();
        const auto url =
            identifier && identifiers.count(*identifier) ? running->bundleURL() : std::nullopt;
        snapshot.push_back(
            {std::move(running),
             url ? std::optional(model_.canonicalPathInRefresh(*url)) : std::nullopt});
    }
    model_.refreshSnapshot_ = std::move(snapshot);
}

MeridelModel::RefreshScope::~RefreshScope() {
    // A nested scope leaves the shared data alone, as the outer refresh still needs it.
    if (!outermost_)
        return;
    model_.refreshSnapshot_.reset();
    model_.refreshLocations_.clear();
    model_.refreshCanonicalPaths_.clear();
}

// Call this only during a refresh: entries are dropped when the outermost scope ends, so one made
// outside would linger into the next refresh and could be out of date.
std::string MeridelModel::canonicalPathInRefresh(const std::filesystem::path& path) const {
    const auto known = refreshCanonicalPaths_.find(path);
    if (known != refreshCanonicalPaths_.end())
        return known->second;
    return refreshCanonicalPaths_.emplace(path, canonicalBundlePath(path)).first->second;
}

void MeridelModel::reportPreferencesProblem() {
    auto problem = services_.preferences.problem();
    if (problem == reportedPreferencesProblem_)
        return;
    // A problem that has gone is recorded as none and leaves the alert alone; if it comes back, it
    // is alerted again.
    reportedPreferencesProblem_ = problem;
    if (problem)
        setAlert(std::move(problem));
}

void MeridelModel::updateWatchedBundles(std::vector<std::filesystem::path> bundles) {
    // Order counts in this comparison, so a reordered list is sent to the workspace again, while
    // an unchanged one is not.
    if (bundles == watchedBundles_)
        return;
    watchedBundles_ = std::move(bundles);
    services_.workspace.watchBundles(watchedBundles_);
}

} // namespace meridel
