/*
 * Sends notices to the notification service with asynchronous D-Bus calls and runs a callback when
 * the user clicks one. A notice goes from show, which holds it back until the service's
 * capabilities are known, to send, which makes the Notify call. The id in the reply files the
 * callback in clicks_, and the service's signals later take it out by that id. Nothing blocks
 * here, so replies and signals need a running event loop.
 */
#include "DesktopNotifications.h"

#include <QDBusAbstractInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <utility>

#include "WindowTexts.h"

namespace meridel::ui {

namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";

// The service's signals about notifications clicked and closed.
class NotificationsInterface : public QDBusAbstractInterface {
    Q_OBJECT
public:
    NotificationsInterface(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(kService, kPath, "org.freedesktop.Notifications", bus, parent) {}
signals:
    // Qt subscribes to the bus signals by these names and argument types, so renaming one or
    // changing a type cuts the connection.
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    auto* service = new NotificationsInterface(bus_, this);
    connect(service, &NotificationsInterface::ActionInvoked, this,
            [this](uint id, const QString& action) {
                if (action != "default")
                    return;
                // take removes the entry, so a callback runs at most once; an id that is not in
                // the table, such as one of another program's notice, gives an empty function and
                // is skipped.
                if (const auto clicked = clicks_.take(id))
                    clicked();
            });
    connect(service, &NotificationsInterface::NotificationClosed, this,
            [this](uint id, uint) { clicks_.remove(id); });
}

void DesktopNotifications::show(const QString& summary, const QString& body,
                                std::function<void()> clicked) {
    Notice notice{summary, body, std::move(clicked)};
    // Tests whether the answer is known, not what it is: a known false also sends at once.
    if (bodyMarkup_) {
        send(notice);
        return;
    }
    // One call serves every notice that comes before its reply: of three shown in a row, the first
    // asks, the other two only queue, and all three go out in order.
    waiting_.append(std::move(notice));
    if (asking_)
        return;
    asking_ = true;
    auto* capabilities =
        new QDBusPendingCallWatcher(bus_.asyncCall(QDBusMessage::createMethodCall(
                                        kService, kPath, kService, "GetCapabilities")),
                                    this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // Reset before the error check: after a failed call bodyMarkup_ is still empty, so
                // the next notice asks again.
                asking_ = false;
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    waiting_.clear(); // no service: nothing shows
                    return;
                }
                // Must be set before the loop, because send dereferences it.
                bodyMarkup_ = reply.value().contains("body-markup");
                for (const Notice& waiting : std::exchange(waiting_, {}))
                    send(waiting);
            });
}

void DesktopNotifications::send(const Notice& notice) {
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    // The specification wants urgency as a byte, hence uchar; 1 is normal. In the call below, id 0
    // means a new notice that replaces none, and -1 leaves the display time to the service.
    const QVariantMap hints{{"desktop-entry", "com.meridel.Meridel"},
                            {"urgency", QVariant::fromValue(uchar(1))}};
    // The body is the model's own text, shown as it stands: a service that reads markup would
    // take a "<" or "&" in an application's name for a tag.
    notify << QString("Meridel") << uint(0) << QString("com.meridel.Meridel") << notice.summary
           << (*bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body)
           << QStringList{"default", texts::kOpenSettingsAction} << hints << int(-1);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, clicked = notice.clicked](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // A failed call yields no id, and its callback is dropped with the watcher.
                if (!reply.isError())
                    clicks_.insert(reply.value(), clicked);
            });
}

} // namespace meridel::ui

#include "DesktopNotifications.moc"
