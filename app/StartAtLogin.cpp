#include "StartAtLogin.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <filesystem>

#include "AutostartEntry.h"

namespace meridel::ui {

using linux_platform::AutostartEntry;

QAction* makeStartAtLoginAction(QObject* parent, QWidget* alertParent) {
    auto* action = new QAction("登录时启动", parent);
    action->setCheckable(true);
    action->setChecked(AutostartEntry::isEnabled());
    QPointer<QWidget> over(alertParent);
    QObject::connect(action, &QAction::triggered, action, [action, over](bool on) {
        std::error_code error;
        const auto program = std::filesystem::canonical("/proc/self/exe", error);
        const auto result = on ? AutostartEntry::enable(program) : AutostartEntry::disable();
        syncStartAtLogin(action);
        if (!result) {
            QMessageBox box(over);
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle("Meridel");
            box.setText(QString::fromStdString(result.error()));
            box.addButton("好", QMessageBox::AcceptRole);
            box.exec();
        }
    });
    return action;
}

void syncStartAtLogin(QAction* action) {
    action->setChecked(AutostartEntry::isEnabled());
}

} // namespace meridel::ui
