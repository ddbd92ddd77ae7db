#include "QtScheduler.h"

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

void QtScheduler::postAfter(std::chrono::milliseconds delay, Step step) {
    // A timer belongs to the thread that starts it: start it on the main thread.
    QPointer<QObject> context = context_;
    auto start = [context, delay, step = std::move(step)]() mutable {
        if (context)
            QTimer::singleShot(delay, context, std::move(step));
    };
    if (QThread::currentThread() == context_->thread())
        start();
    else
        QMetaObject::invokeMethod(context_, std::move(start), Qt::QueuedConnection);
}

Subscription QtScheduler::repeatEvery(std::chrono::milliseconds interval, Step step) {
    QPointer<QTimer> timer = new QTimer(context_);
    QObject::connect(timer, &QTimer::timeout, context_, std::move(step));
    timer->start(interval);
    return Subscription([timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

} // namespace meridel::qt_platform
