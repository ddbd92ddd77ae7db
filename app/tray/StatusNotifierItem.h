#pragma once

// Meridel's tray icon where the desktop hosts StatusNotifierItems (KDE Plasma, GNOME with the
// AppIndicator extension, Xfce's and LXQt's panels, waybar): the item and its menu published
// on the session bus and registered with the watcher whenever one is there, whether it was
// there at start, came later, or restarted.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class QMenu;

namespace meridel::ui {

class DBusMenuExporter;

// One picture of the icon: width, height and ARGB32 pixels in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tooltip: icon name, pictures, title and text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static inline const QString kWatcherService = "org.kde.StatusNotifierWatcher";
    static inline const QString kWatcherPath = "/StatusNotifierWatcher";
    static inline const QString kItemPath = "/StatusNotifierItem";
    static inline const QString kMenuPath = "/MenuBar";

    // Publishes the item with `menu` (which stays the caller's) on `bus`, and registers it.
    StatusNotifierItem(const QString& title, const QIcon& icon, QMenu* menu,
                       QDBusConnection bus = QDBusConnection::sessionBus(),
                       QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // The bus name the item is published under, as the watcher is told.
    const QString& serviceName() const { return serviceName_; }
    // Whether a watcher took the item and a host draws it: the desktop shows the icon.
    bool isShown() const { return shown_; }
    // Asks the bus, and waits at most a second for the answer, whether a watcher with a host is
    // there now.
    static bool hostIsPresent(const QDBusConnection& bus);

    const QString& title() const { return title_; }
    const StatusNotifierPixmaps& pixmaps() const { return pixmaps_; }
    QMenu* menu() const { return menu_; }

signals:
    void shownChanged(bool shown);
    // A click on the icon where the host asks the item rather than opening the menu.
    void activated();

private:
    void registerWithWatcher();
    void askForHost();
    void setShown(bool shown);

    QString title_;
    StatusNotifierPixmaps pixmaps_;
    QMenu* menu_;
    QDBusConnection bus_;
    QString serviceName_;
    DBusMenuExporter* exporter_;
    QDBusServiceWatcher* watcher_;
    bool registered_ = false;
    bool hostRegistered_ = false;
    bool shown_ = false;
};

} // namespace meridel::ui

Q_DECLARE_METATYPE(meridel::ui::StatusNotifierPixmap)
Q_DECLARE_METATYPE(meridel::ui::StatusNotifierToolTip)
