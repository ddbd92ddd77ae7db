/*
 * Gives tests a way into a MeridelModel by forwarding each call to the model it refers to, keeping
 * no state of its own.
 */
#pragma once

#include "model/MeridelModel.h"

namespace meridel {

// Opens the model's private operations and tables to tests.
class MeridelModelInspector {
public:
    // Holds a reference only, so the model must outlive the inspector.
    explicit MeridelModelInspector(MeridelModel& model) : model_(model) {}

    std::optional<std::filesystem::path> resolvedURL(const ManagedApplication& application) const {
        return model_.resolvedURL(application);
    }
    std::vector<RunningApplicationPointer>
    runningApplications(const ManagedApplication& application) const {
        return model_.runningApplications(application);
    }
    std::optional<ManagedApplication>
    managedApplication(const WorkspaceApplicationEvent& event) const {
        return model_.managedApplication(event);
    }
    bool matchesCurrentConfiguration(ProcessIdentifier pid,
                                     const ManagedApplication& application) const {
        return model_.matchesCurrentConfiguration(pid, application);
    }
    // This and `operations` hand out the model's own containers, not copies: an edit changes the
    // model at once, without passing through `assign` or `setStatus`, and the reference is valid
    // only while the model lives.
    std::vector<ManagedApplication>& applications() { return model_.applications_; }
    std::map<Uuid, ApplicationOperation>& operations() { return model_.operations_; }
    void setAlert(std::optional<std::string> message) { model_.setAlert(std::move(message)); }
    void setStatus(const Uuid& id, ApplicationRuntimeStatus status) {
        model_.setStatus(id, std::move(status));
    }
    // Replaces the whole map, so an id absent from `messages` loses its message; the change goes
    // through the model's `assign` instead of writing the field directly.
    void setCompatibilityMessages(std::map<Uuid, std::string> messages) {
        model_.assign(MeridelModel::Property::compatibilityMessages, model_.compatibilityMessages_,
                      std::move(messages));
    }

private:
    MeridelModel& model_;
};

} // namespace meridel
