#pragma once

// The "登录时启动" check item of the window's menu and the tray menu: both read and write the
// one XDG autostart entry, so they always agree with each other and with the desktop's own
// settings.

#include <QString>

class QAction;
class QObject;
class QWidget;

namespace meridel::ui {

// A checkable "登录时启动" action owned by `parent`: checked while the autostart entry is on,
// brought up to date by syncStartAtLogin; toggling writes or removes the entry, and a failure
// is shown in an alert over `alertParent` and leaves the item as the entry is.
QAction* makeStartAtLoginAction(QObject* parent, QWidget* alertParent);
void syncStartAtLogin(QAction* action);

} // namespace meridel::ui
