/*
 * Makes a checkable action that turns the autostart entry on or off, with a check mark that
 * follows the entry and not the click.
 */
#include "StartAtLogin.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <filesystem>

#include "WindowTexts.h"
#include "desktop/OwnBundle.h"
#include "entries/AutostartEntry.h"

namespace meridel::ui {

using linux_platform::AutostartEntry;

QAction* makeStartAtLoginAction(QObject* parent, QWidget* alertParent) {
    auto* action = new QAction(texts::kStartAtLogin, parent);
    action->setCheckable(true);
    action->setChecked(AutostartEntry::isEnabled());
    // The parent widget may be deleted before a click; the box then opens without a parent.
    QPointer<QWidget> over(alertParent);
    QObject::connect(action, &QAction::triggered, action, [action, over](bool on) {
        const auto program = linux_platform::ownProgram();
        const auto result = on ? AutostartEntry::enable(program.value_or(std::filesystem::path()))
                               : AutostartEntry::disable();
        // The click has already flipped the mark, and rereading the entry puts it back if the
        // change failed. setChecked does not emit triggered, so this handler is not entered again.
        syncStartAtLogin(action);
        if (!result) {
            QMessageBox box(over);
            box.setIcon(QMessageBox::Warning);
            box.setWindowTitle("Meridel");
            box.setText(QString::fromStdString(result.error()));
            box.addButton(texts::kOk, QMessageBox::AcceptRole);
            box.exec();
        }
    });
    return action;
}

void syncStartAtLogin(QAction* action) {
    action->setChecked(AutostartEntry::isEnabled());
}

} // namespace meridel::ui
