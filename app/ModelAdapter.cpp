/*
 * Merges bursts of model notices: five assignments in one turn set pending_ once and emit changed
 * once.
 */
#include "ModelAdapter.h"

namespace meridel::ui {

ModelAdapter::ModelAdapter(std::shared_ptr<MeridelModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    subscription_ = model_->observe([this](MeridelModel::Property) {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before emitting, so a change made by a slot queues another signal.
                pending_ = false;
                emit changed();
            },
            Qt::QueuedConnection);
    });
}

} // namespace meridel::ui
