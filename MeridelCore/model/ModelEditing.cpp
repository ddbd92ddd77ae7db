// Configuration editing: every change of the list is saved at once, or rolled back with an alert.
#include <algorithm>

#include "model/MeridelModel.h"
#include "model/ModelTexts.h"
#include "records/BundleChecks.h"
#include "timezones/LocalizedStandardOrder.h"
#include "timezones/TimeZones.h"

namespace meridel {

// The pointer points into `applications_`, and is null for an unknown id. An edit replaces that
// list, so look the record up again afterwards instead of keeping the pointer across the edit.
ManagedApplication* MeridelModel::findApplication(const Uuid& id) {
    const auto found =
        std::find_if(applications_.begin(), applications_.end(),
                     [&](const ManagedApplication& application) { return application.id == id; });
    return found == applications_.end() ? nullptr : &*found;
}

// Call this after the edited list has been assigned: it saves `applications_` as it stands and, on
// failure, puts back the copy the caller took before its edit. The alert is raised here, so
// callers only return or pass the error on.
Status<ConfigurationSaveError>
MeridelModel::persistOrRollback(std::vector<ManagedApplication> previousApplications,
                                std::optional<Uuid> previousSelection, bool restoreSelection) {
    auto saved = repository_.save(
        ConfigurationSnapshot{ConfigurationSnapshot::kCurrentVersion, applications_});
    if (saved)
        return Success{};
    assign(Property::applications, applications_, std::move(previousApplications));
    // `updateRecord` passes an empty selection with the flag off; restoring it regardless would
    // clear the user's selection.
    if (restoreSelection)
        assign(Property::selectedApplicationID, selectedApplicationID_,
               std::move(previousSelection));
    setAlert(model_texts::configurationSaveFailed(saved.error().description));
    return std::move(saved).error();
}

Result<BundleCandidate, EditError>
MeridelModel::checkDesktopEntry(const std::filesystem::path& url) {
    auto checked = services_.workspace.checkDesktopEntry(url);
    if (!checked)
        return EditError{checked.error()};
    const DesktopEntryCandidate& entry = checked.value();
    // Meridel's entry, the package's or the user's install's, is named after its bundle (the
    // name it gives its windows). It runs the command line beside the program, so the
    // workspace, which compares the entry's program with its own, does not see that it is
    // Meridel.
    if (services_.ownBundleIdentifier && entry.identifier == *services_.ownBundleIdentifier)
        return EditError{ManagedApplicationError::cannotManageItself};
    // Two entries that run one program would both claim its processes.
    for (const auto& application : applications_) {
        // An entry with the same path or identifier is the one being added again, which
        // `addApplication` updates in place. An empty program says nothing about what runs, so it
        // is not compared.
        if (!application.isDesktopEntry() || application.bundlePath == entry.path ||
            application.bundleIdentifier == entry.identifier || entry.program.empty())
            continue;
        // The managed entry is checked afresh for its program. One that no longer passes its own
        // check cannot block the new entry.
        const auto other = services_.workspace.checkDesktopEntry(application.bundlePath);
        if (other && other.value().program == entry.program)
            return EditError{
                DesktopEntryRefusal{ManagedApplicationError::notAnApplication,
                                    model_texts::sameProgramAsEntry(application.displayName)}};
    }
    return BundleCandidate{entry.identifier, entry.displayName, entry.path};
}

// The extension alone picks the check: "editor.desktop" is read as a desktop entry, anything else
// as an application bundle. Both end in the same candidate, so `addApplication` need not tell them
// apart.
Result<BundleCandidate, EditError>
MeridelModel::checkPickedApplication(const std::filesystem::path& url) {
    if (url.extension() == ".desktop")
        return checkDesktopEntry(url);
    auto bundle = checkApplicationBundle(url, services_.ownBundleIdentifier);
    if (!bundle)
        return EditError{bundle.error()};
    return bundle.value();
}

// The edit is made on a copy and assigned in one step. Adding an application that is already
// managed succeeds and returns the id it had.
Result<Uuid, EditError> MeridelModel::addApplication(const std::filesystem::path& url) {
    auto checked = checkPickedApplication(url);
    if (!checked)
        return std::move(checked).error();
    const BundleCandidate& candidate = checked.value();

    auto previousApplications = applications_;
    const auto previousSelection = selectedApplicationID_;
    auto list = applications_;
    Uuid id;
    // The match is by bundle identifier, not path, so an application that has moved keeps its
    // record, id and settings.
    const auto existing =
        std::find_if(list.begin(), list.end(), [&](const ManagedApplication& application) {
            return application.bundleIdentifier == candidate.bundleIdentifier;
        });
    if (existing != list.end()) {
        // Already managed, perhaps from a new place: name and path follow, the rest stays.
        existing->displayName = candidate.displayName;
        existing->bundlePath = candidate.bundlePath;
        id = existing->id;
    } else {
        // The id is copied out before the record is moved away. The sort may then shift the
        // record, so only the id still finds it.
        auto record = candidate.makeRecord();
        id = record.id;
        list.push_back(std::move(record));
        const LocalizedStandardOrder order;
        // The new record was appended last, so a stable sort places it after those whose names
        // collate equal.
        std::stable_sort(list.begin(), list.end(),
                         [&](const ManagedApplication& a, const ManagedApplication& b) {
                             return order.collate(a.displayName, b.displayName) < 0;
                         });
    }
    assign(Property::applications, applications_, std::move(list));
    assign(Property::selectedApplicationID, selectedApplicationID_, std::optional(id));

    auto saved = persistOrRollback(std::move(previousApplications), previousSelection, true);
    if (!saved)
        return EditError{std::move(saved).error()};

    watchApplications(); // known before its running instances are marked
    // Instances already running are entered in the ledger as ignored, so that the takeover does
    // not quit and restart them just because their application was added. The lookup cannot be
    // null here, since the saved list holds this id.
    markCurrentProcessesAsExisting(*findApplication(id));
    refreshStatuses();
    return id;
}

void MeridelModel::removeApplication(const Uuid& requested) {
    // A copy: the caller may pass the id of a record in `applications_`, which this replaces.
    const Uuid id = requested;
    // A running operation finds its application by id in its later steps; without the record, its
    // launch would end in a failure.
    if (operations_.count(id)) {
        setAlert(model_texts::kRemoveWhileBusy);
        return;
    }
    endedAtStart_.erase(id);
    auto previousApplications = applications_;
    const auto previousSelection = selectedApplicationID_;
    // Kept because the running instances are looked up from the record after the list has lost it.
    // It stays empty for an unknown id.
    std::optional<ManagedApplication> removed;
    if (const auto* record = findApplication(id))
        removed = *record;

    auto list = applications_;
    std::erase_if(list,
                  [&](const ManagedApplication& application) { return application.id == id; });
    assign(Property::applications, applications_, std::move(list));
    // The list is already the shortened one: removing the selected B from A, B, C selects A, and
    // removing the last record selects nothing.
    if (selectedApplicationID_ == id) {
        assign(Property::selectedApplicationID, selectedApplicationID_,
               applications_.empty() ? std::nullopt : std::optional(applications_.front().id));
    }

    // The ledger is touched only after a successful save, so a rolled-back removal leaves its
    // instances tracked.
    if (!persistOrRollback(std::move(previousApplications), previousSelection, true)) {
        refreshStatuses();
        return;
    }

    // The table is changed in place rather than through `assign`, so the change is announced by
    // hand, before it happens.
    willChange(Property::statuses);
    statuses_.erase(id);
    if (removed) {
        // Running instances keep running; Meridel only stops tracking them.
        for (const auto& instance : runningApplications(*removed))
            ledger_.forget(instance->processIdentifier());
        persistManagedSessions();
    }
    refreshStatuses();
}

// The zone is checked before the id: an unknown zone is an error in any case, while a known zone
// for an unknown id changes nothing and counts as success.
Status<EditError> MeridelModel::setTimeZone(const std::string& identifier, const Uuid& id) {
    if (!isKnownTimeZone(identifier))
        return EditError{ManagedApplicationError::invalidTimeZone};
    if (!findApplication(id))
        return Success{};
    auto saved = updateRecord(
        id, [&](ManagedApplication& record) { record.timeZoneIdentifier = identifier; });
    if (!saved)
        return EditError{std::move(saved).error()};
    refreshStatuses();
    return Success{};
}

// An unknown id leaves the list as it was but still saves it, so callers check the id first. The
// selection is not touched, even on rollback.
Status<ConfigurationSaveError>
MeridelModel::updateRecord(const Uuid& id, const std::function<void(ManagedApplication&)>& change) {
    auto previousApplications = applications_;
    auto list = applications_;
    const auto record = std::find_if(list.begin(), list.end(),
                                     [&](const ManagedApplication& a) { return a.id == id; });
    if (record != list.end())
        change(*record);
    assign(Property::applications, applications_, std::move(list));
    return persistOrRollback(std::move(previousApplications), std::nullopt, false);
}

void MeridelModel::setInterceptLaunches(bool intercept, const Uuid& id) {
    if (!findApplication(id))
        return;
    if (!updateRecord(id,
                      [&](ManagedApplication& record) { record.interceptLaunches = intercept; }))
        return;
    // Turning this on spares the instances already running; only later starts are taken over.
    // Turning it off does not cancel an automatic operation that is still quitting the
    // application: it still starts it again, but without the managed environment.
    if (intercept)
        markCurrentProcessesAsExisting(*findApplication(id));
    else
        redirectPendingAutomaticOperationToSystemTimeZone(id);
    refreshStatuses();
}

// The record's own answer comes first, and the workspace is asked only if that is yes. The
// recorded location stands in when none can be resolved.
bool MeridelModel::supportsCompatibilityMode(const ManagedApplication& application) const {
    if (!application.supportsCompatibilityMode())
        return false;
    const auto location = resolvedURL(application);
    return services_.workspace.acceptsInsertedLibrary(location.value_or(application.bundleURL()));
}

// This is the workspace's answer alone, so an application can be unsupported for compatibility
// mode and yet not count as sandboxed.
bool MeridelModel::isSandboxed(const ManagedApplication& application) const {
    const auto location = resolvedURL(application);
    return !services_.workspace.acceptsInsertedLibrary(location.value_or(application.bundleURL()));
}

void MeridelModel::setCompatibilityMode(bool enabled, const Uuid& id) {
    // An operation fixes its environment and requested mode as it begins, so a change during it
    // would not reach the start under way.
    if (operations_.count(id))
        return;
    const auto* record = findApplication(id);
    if (!record)
        return;
    // Only turning the mode on is checked, so it can still be turned off for an application that
    // has stopped supporting it.
    if (enabled && !supportsCompatibilityMode(*record)) {
        setAlert(describe(CompatibilityLaunchError::unsupportedApplication));
        return;
    }
    if (!updateRecord(id,
                      [&](ManagedApplication& record) { record.usesCompatibilityMode = enabled; }))
        return;
    refreshStatuses();
}

void MeridelModel::revealApplication(const Uuid& id) {
    if (const auto* record = findApplication(id)) {
        if (const auto location = resolvedURL(*record)) {
            services_.workspace.revealInFileViewer(*location);
            return;
        }
    }
    // Reached both for an unknown id and for a record whose location cannot be resolved.
    setAlert(describe(ManagedApplicationError::applicationNotFound));
}

} // namespace meridel
