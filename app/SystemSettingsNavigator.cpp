/*
 * Opens the desktop's date and time panel by starting known settings programs one at a time until
 * one counts as opened. openDateAndTime builds the ordered command list from the desktop's name
 * and the GNOME version found on disk, then hands it to tryFrom. Each attempt answers through a
 * callback, and a false answer moves tryFrom on to the next command. When the list runs out, an
 * alert is shown and the caller is told false.
 */
#include "SystemSettingsNavigator.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "WindowTexts.h"

namespace meridel::ui {

namespace {

// How long a started settings program has to fail for the attempt to go on with the next.
constexpr int kFailsAtOnceMs = 1000;

// One desktop's settings commands, preferred first; each list is the program followed by its
// arguments.
struct Desktop {
    const char* name; // as XDG_CURRENT_DESKTOP names it
    std::vector<QStringList> commands;
};

// Both GNOME forms stay in the list whatever the version, which only decides their order: 45 puts
// the plain datetime panel first, 46 or an unknown version the one under system.
std::vector<Desktop> desktops(std::optional<int> gnomeVersion) {
    // GNOME 46 moved the date and time panel under "system".
    const bool newerGnome = !gnomeVersion || *gnomeVersion >= 46;
    const QStringList systemPanel = {"gnome-control-center", "system", "datetime"};
    const QStringList panel = {"gnome-control-center", "datetime"};
    return {
        {"GNOME", {newerGnome ? systemPanel : panel, newerGnome ? panel : systemPanel}},
        {"KDE",
         {{"systemsettings", "kcm_clock"}, {"kcmshell6", "kcm_clock"}, {"kcmshell5", "kcm_clock"}}},
        {"XFCE", {{"time-admin"}}},
        {"X-Cinnamon", {{"cinnamon-settings", "calendar"}}},
        {"MATE", {{"mate-time-admin"}, {"time-admin"}}},
        {"LXQt", {{"lxqt-admin-time"}}},
    };
}

// Tries the commands from `next` on; the alert when none is left.
void tryFrom(std::shared_ptr<std::vector<QStringList>> commands, std::size_t next,
             QPointer<QWidget> parent, SystemSettingsNavigator::Attempt attempt,
             std::function<void(bool)> finished) {
    if (next == commands->size()) {
        // The window may be gone by the time the last command fails; the guarded pointer is then
        // null and the alert opens without a parent.
        if (parent)
            parent->activateWindow();
        QMessageBox alert(parent);
        alert.setIcon(QMessageBox::Warning);
        alert.setWindowTitle("Meridel");
        alert.setText(texts::kCannotOpenSystemSettings);
        alert.setInformativeText(texts::text(texts::kDateAndTimeFallback));
        alert.addButton(texts::kOk, QMessageBox::AcceptRole);
        // exec returns once the user dismisses the alert, so `finished` hears false only after
        // that.
        alert.exec();
        if (finished)
            finished(false);
        return;
    }
    const QStringList command = (*commands)[next];
    // Everything is captured by value, the list through its shared pointer, because the answer can
    // come after tryFrom has returned.
    attempt(command, [=](bool opened) {
        if (opened) {
            if (finished)
                finished(true);
            return;
        }
        tryFrom(commands, next + 1, parent, attempt, finished);
    });
}

} // namespace

// The desktop changes only the order: the same nine distinct commands come back for any input.
// With "ubuntu:GNOME" and version 45, "ubuntu" matches nothing, GNOME's two commands go first, and
// the second pass appends the others while skipping those two. "time-admin", listed for both XFCE
// and MATE, is kept once, where it first appears.
std::vector<QStringList> SystemSettingsNavigator::commands(const QString& currentDesktop,
                                                           std::optional<int> gnomeVersion) {
    const auto all = desktops(gnomeVersion);
    std::vector<QStringList> ordered;
    const auto addDesktop = [&](const Desktop& desktop) {
        for (const auto& command : desktop.commands)
            if (std::find(ordered.begin(), ordered.end(), command) == ordered.end())
                ordered.push_back(command);
    };
    for (const QString& named : currentDesktop.split(':', Qt::SkipEmptyParts))
        for (const auto& desktop : all)
            if (named.compare(desktop.name, Qt::CaseInsensitive) == 0 ||
                (named.compare("Cinnamon", Qt::CaseInsensitive) == 0 &&
                 QString(desktop.name) == "X-Cinnamon"))
                addDesktop(desktop);
    for (const auto& desktop : all)
        addDesktop(desktop);
    return ordered;
}

std::optional<int> SystemSettingsNavigator::installedGnomeVersion() {
    for (const char* path : {"/usr/share/metainfo/org.gnome.Settings.metainfo.xml",
                             "/usr/share/metainfo/gnome-control-center.appdata.xml",
                             "/usr/share/appdata/gnome-control-center.appdata.xml"}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Takes the leading digits of the first release tag that carries a version, so "46.2"
        // gives 46. The pattern cannot cross a closing bracket, which keeps the match inside one
        // tag. At most 1 MiB is read, and a file without a match leaves the next path to be tried.
        const auto match = QRegularExpression(R"(<release[^>]*version="(\d+))")
                               .match(QString::fromUtf8(file.read(1 << 20)));
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return std::nullopt;
}

// `command` must not be empty, since its first element is the program to start.
void SystemSettingsNavigator::runCommand(const QStringList& command,
                                         std::function<void(bool opened)> done) {
    // Kept in a list of its own, not owned by a window or the application: a settings program
    // that keeps running outlives this call, and Meridel's quitting does not end it.
    // The list itself is never destroyed, so it still holds them when the program ends.
    static auto* running = new QSet<QProcess*>;
    auto* process = new QProcess;
    running->insert(process);
    QObject::connect(process, &QObject::destroyed, [process] { running->remove(process); });
    // A start failure, an exit and the timer can each report an outcome; this shared flag lets the
    // first one through, so `done` is called once at most.
    auto decided = std::make_shared<bool>(false);
    auto decide = [decided, done](bool opened) {
        if (*decided)
            return;
        *decided = true;
        done(opened);
    };
    // A process that failed to start never emits finished, so it is deleted here; other errors are
    // left to the finished handler.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, decide](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             decide(false);
                             process->deleteLater();
                         }
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, decide](int code, QProcess::ExitStatus status) {
                         // Handing over to a running instance and exiting is success.
                         decide(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    // The process is the timer's context, so deleting it after an early exit cancels the timer. An
    // exit after this point no longer changes the answer but still frees the process.
    QTimer::singleShot(kFailsAtOnceMs, process, [decide] { decide(true); });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(command.first(), command.mid(1));
}

void SystemSettingsNavigator::openDateAndTime(QWidget* parent, Attempt attempt,
                                              std::function<void(bool opened)> finished) {
    if (!attempt)
        attempt = &SystemSettingsNavigator::runCommand;
    auto commands = std::make_shared<std::vector<QStringList>>(SystemSettingsNavigator::commands(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"), installedGnomeVersion()));
    tryFrom(std::move(commands), 0, parent, std::move(attempt), std::move(finished));
}

} // namespace meridel::ui
