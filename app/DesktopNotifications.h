#pragma once

// Desktop notifications through the freedesktop notification service on the session bus:
// each shown with Meridel's name and icon, and a click on it (its default action) answered.

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace meridel::ui {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    // Shows a notification; `clicked` runs if the user clicks it. Without a notification
    // service nothing shows, and nothing else happens.
    void show(const QString& summary, const QString& body, std::function<void()> clicked);

private:
    struct Notice {
        QString summary;
        QString body;
        std::function<void()> clicked;
    };
    void send(const Notice& notice);

    QDBusConnection bus_;
    // What the service says it does, asked at the first notice (asking at start would start a
    // service that is started on demand): whether it reads markup in the body, which is then
    // escaped. Notices wait for the answer.
    std::optional<bool> bodyMarkup_;
    bool asking_ = false;
    QList<Notice> waiting_;
    QHash<uint, std::function<void()>> clicks_;
};

} // namespace meridel::ui
