#pragma once

// Brings the model's change notices to the widgets: the model tells its observers before each
// assignment, so the adapter queues one `changed` signal for the next turn of the event loop,
// when every assignment of the turn has happened. Widgets redraw from the model on `changed`
// and keep no copy of its state.

#include <QObject>
#include <memory>

#include "model/MeridelModel.h"

namespace meridel::ui {

class EntryRouting;

class ModelAdapter : public QObject {
    Q_OBJECT
public:
    explicit ModelAdapter(std::shared_ptr<MeridelModel> model, QObject* parent = nullptr);

    MeridelModel& model() const { return *model_; }
    // What keeps the routed entries, where this Meridel keeps them (the one on the bus); the
    // window shows how each application's desktop starts go.
    EntryRouting* routing() const { return routing_; }
    void setRouting(EntryRouting* routing) { routing_ = routing; }

signals:
    void changed();

private:
    std::shared_ptr<MeridelModel> model_;
    Subscription subscription_;
    bool pending_ = false;
    EntryRouting* routing_ = nullptr;
};

} // namespace meridel::ui
