#pragma once

// Meridel's icon in the desktop's tray, wherever the desktop has one: a StatusNotifierItem
// where a host draws those (kept registered across late starts and restarts of the watcher),
// else, under X11, Qt's icon in an XEmbed tray, which Qt itself follows as trays come and go.
// Only one of the two shows at a time. A left click opens the menu.

#include <QIcon>
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace meridel::ui {

class StatusNotifierItem;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(QMenu* menu, QObject* parent = nullptr);

    // Whether the desktop shows the icon as a StatusNotifierItem.
    bool isShownAsItem() const;

    // The icon drawn in trays: full colour on its own disc, so it reads on light and dark
    // panels alike.
    static QIcon trayIcon();

signals:
    // A click on the icon where the tray opens no menu.
    void activated();

private:
    void follow(bool itemShown);

    QMenu* menu_;
    StatusNotifierItem* item_;
    QSystemTrayIcon* embedded_ = nullptr;
};

} // namespace meridel::ui
