#pragma once

// Desktop notifications through the freedesktop notification service on the session bus:
// each shown with Meridel's name and icon, and a click on it (its default action) answered.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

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
    QDBusConnection bus_;
    // Whether the service reads markup in the body, which is then escaped; most do.
    bool bodyMarkup_ = true;
    QHash<uint, std::function<void()>> clicks_;
};

} // namespace meridel::ui
