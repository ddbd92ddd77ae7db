#include "tray/TrayIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "tray/StatusNotifierItem.h"
#include "widgets/ApplicationIcon.h"

namespace meridel::ui {

TrayIcon::TrayIcon(QMenu* menu, QObject* parent)
    : QObject(parent), menu_(menu),
      item_(new StatusNotifierItem("Meridel", trayIcon(), menu, QDBusConnection::sessionBus(),
                                   this)) {
    connect(item_, &StatusNotifierItem::activated, this, &TrayIcon::activated);
    connect(item_, &StatusNotifierItem::shownChanged, this, &TrayIcon::follow);
    // Not shown yet: the item registers asynchronously; follow asks the bus once, under X11.
    follow(false);
}

bool TrayIcon::isShownAsItem() const {
    return item_->isShown();
}

QIcon TrayIcon::trayIcon() {
    return programIcon();
}

void TrayIcon::follow(bool itemShown) {
    // XEmbed trays exist only under X11. Qt decides once, at its first tray icon, whether its
    // icons go over D-Bus; making that first icon only while no host is there keeps Qt's icon
    // off the bus, so it never doubles the item.
    if (QGuiApplication::platformName() != "xcb")
        return;
    if (itemShown) {
        if (embedded_)
            embedded_->hide();
        return;
    }
    if (!embedded_) {
        if (StatusNotifierItem::hostIsPresent(QDBusConnection::sessionBus()))
            return;
        embedded_ = new QSystemTrayIcon(trayIcon(), this);
        embedded_->setToolTip("Meridel");
        embedded_->setContextMenu(menu_);
        connect(embedded_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        menu_->popup(QCursor::pos());
                });
    }
    embedded_->show();
}

} // namespace meridel::ui
