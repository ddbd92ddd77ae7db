#pragma once

#include <QObject>

#include "services/Scheduler.h"

namespace meridel::qt_platform {

// The program's scheduler on the Qt event loop: every step runs on the thread that created the
// scheduler (the main thread); `post` and `postAfter` may be called from any thread. A repeating
// step of whole seconds runs at aligned ticks (above), the first one interval from now or a
// little more.
class QtScheduler : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    void post(Step step) override;
    void postAfter(std::chrono::milliseconds delay, Step step) override;
    Subscription repeatEvery(std::chrono::milliseconds interval, Step step) override;

private:
    // Lives on the main thread; queued calls and timers are bound to it, so none outlives it.
    QObject* context_;
};

} // namespace meridel::qt_platform
