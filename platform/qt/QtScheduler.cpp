#include "QtScheduler.h"

#include <algorithm>

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace meridel::qt_platform {

QtScheduler::QtScheduler() : context_(new QObject) {}

QtScheduler::~QtScheduler() {
    delete context_;
}

void QtScheduler::post(Step step) {
    QMetaObject::invokeMethod(context_, std::move(step), Qt::QueuedConnection);
}

namespace {

using Clock = std::chrono::steady_clock;

// Runs `step` on `context`'s thread once `deadline` has passed. Precise timers, since Qt's
// coarse ones (its default from two seconds on) may fire up to 5 % early; should a timer still
// wake a little before the deadline, it waits for the rest.
void runAt(QPointer<QObject> context, Clock::time_point deadline, Step step) {
    if (!context)
        return;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(0)), Qt::PreciseTimer, context,
                       [context, deadline, step = std::move(step)]() mutable {
                           if (Clock::now() < deadline)
                               runAt(context, deadline, std::move(step));
                           else
                               step();
                       });
}

} // namespace

void QtScheduler::postAfter(std::chrono::milliseconds delay, Step step) {
    // A timer belongs to the thread that starts it: start it on the main thread. The delay is
    // counted from now, not from when the main thread gets to it.
    QPointer<QObject> context = context_;
    auto start = [context, deadline = Clock::now() + delay, step = std::move(step)]() mutable {
        runAt(context, deadline, std::move(step));
    };
    if (QThread::currentThread() == context_->thread())
        start();
    else
        QMetaObject::invokeMethod(context_, std::move(start), Qt::QueuedConnection);
}

Subscription QtScheduler::repeatEvery(std::chrono::milliseconds interval, Step step) {
    QPointer<QTimer> timer = new QTimer(context_);
    timer->setTimerType(Qt::PreciseTimer);
    if (interval >= std::chrono::seconds(1) &&
        interval % std::chrono::seconds(1) == interval.zero()) {
        // Armed anew before each run, at the next aligned tick; half an interval at least, so a
        // run a little late never brings the next one right after it.
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context_,
                         [timer, interval, step = std::move(step)] {
                             timer->start(untilAlignedTick(std::chrono::system_clock::now(),
                                                           interval, interval / 2));
                             step();
                         });
        timer->start(untilAlignedTick(std::chrono::system_clock::now(), interval, interval));
    } else {
        QObject::connect(timer, &QTimer::timeout, context_, std::move(step));
        timer->start(interval);
    }
    return Subscription([timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

} // namespace meridel::qt_platform
