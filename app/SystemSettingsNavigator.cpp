#include "SystemSettingsNavigator.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include "LinuxTexts.h"

namespace meridel::ui {

namespace {

// GNOME 46 moved the date and time panel under "system".
bool gnomeHasSystemPanel() {
    QProcess version;
    version.start("gnome-control-center", {"--version"});
    if (!version.waitForFinished(2000))
        return false;
    const auto match = QRegularExpression(R"((\d+))").match(version.readAllStandardOutput());
    return match.hasMatch() && match.captured(1).toInt() >= 46;
}

} // namespace

const std::vector<QStringList>& SystemSettingsNavigator::commands() {
    static const std::vector<QStringList> list = {
        {"gnome-control-center", "system", "datetime"},
        {"gnome-control-center", "datetime"},
        {"systemsettings", "kcm_clock"},
        {"kcmshell6", "kcm_clock"},
        {"kcmshell5", "kcm_clock"},
    };
    return list;
}

bool SystemSettingsNavigator::openDateAndTime(QWidget* parent, Starter start) {
    const bool useDefault = !start;
    if (useDefault)
        start = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    // The two GNOME forms are one attempt: the version decides which panel name it takes.
    bool gnomeTried = false;
    for (const QStringList& command : commands()) {
        if (command.first() == "gnome-control-center") {
            if (gnomeTried)
                continue;
            gnomeTried = true;
            const bool system = !useDefault || gnomeHasSystemPanel();
            const QStringList& form = system ? commands()[0] : commands()[1];
            if (start(form.first(), form.mid(1)))
                return true;
            continue;
        }
        if (start(command.first(), command.mid(1)))
            return true;
    }
    if (parent)
        parent->activateWindow();
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle("Meridel");
    alert.setText("无法打开系统时区设置");
    alert.setInformativeText(texts::kDateAndTimeFallback);
    alert.addButton("好", QMessageBox::AcceptRole);
    alert.exec();
    return false;
}

} // namespace meridel::ui
