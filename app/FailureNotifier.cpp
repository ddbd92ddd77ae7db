/*
 * Compares the model's failure texts with those of the previous pass and notifies about new ones
 * while the window is not visible. A pass runs at construction and on each changed signal, and
 * replaces failures_ whole, so an application that recovers is forgotten and the same failure
 * later counts as new.
 */
#include "FailureNotifier.h"

#include "DesktopNotifications.h"
#include "ModelAdapter.h"

namespace meridel::ui {

FailureNotifier::FailureNotifier(ModelAdapter& adapter, DesktopNotifications& notifications,
                                 std::function<bool()> windowVisible,
                                 std::function<void(const Uuid&)> openWindowOn, QObject* parent)
    : QObject(parent), adapter_(adapter), notifications_(notifications),
      windowVisible_(std::move(windowVisible)), openWindowOn_(std::move(openWindowOn)) {
    connect(&adapter_, &ModelAdapter::changed, this, &FailureNotifier::review);
    review();
}

void FailureNotifier::review() {
    const MeridelModel& model = adapter_.model();
    const bool visible = windowVisible_();
    std::map<Uuid, std::string> failures;
    for (const ManagedApplication& application : model.applications()) {
        const auto message = model.status(application.id).failureMessage();
        if (!message)
            continue;
        const auto before = failures_.find(application.id);
        // A changed text counts as new too, even if the application had already failed.
        const bool isNew = before == failures_.end() || before->second != *message;
        if (isNew && !visible)
            notifications_.show(QString::fromStdString(application.displayName),
                                QString::fromStdString(*message),
                                [this, id = application.id] { openWindowOn_(id); });
        failures.emplace(application.id, *message);
    }
    failures_ = std::move(failures);
}

} // namespace meridel::ui
