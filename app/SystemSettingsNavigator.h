#pragma once

// Opens the desktop's date and time settings without holding up the window: the known settings
// commands are tried one after another, the desktop named in XDG_CURRENT_DESKTOP first; the first
// that starts and does not fail at once ends the attempt. When none does, an alert says so.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace meridel::ui {

class SystemSettingsNavigator {
public:
    // Runs one command and tells, later, whether it opened the settings.
    using Attempt =
        std::function<void(const QStringList& command, std::function<void(bool opened)> done)>;

    // The commands in the order they are tried on the desktop `currentDesktop` (the value of
    // XDG_CURRENT_DESKTOP, a ":"-separated list): that desktop's first, then GNOME, KDE Plasma,
    // Xfce, Cinnamon, MATE and LXQt. `gnomeVersion` chooses GNOME's panel name (unknown: the
    // newer first).
    static std::vector<QStringList> commands(const QString& currentDesktop,
                                             std::optional<int> gnomeVersion);

    // The installed GNOME Settings' major version, read from its AppStream file.
    static std::optional<int> installedGnomeVersion();

    // Starts the attempt and returns at once. `attempt` runs each command (by default as a
    // process: a start failure, or an exit with an error within a second, is a failure); the
    // alert shows over `parent` when none opened. `finished`, if given, learns the outcome.
    static void openDateAndTime(QWidget* parent = nullptr, Attempt attempt = {},
                                std::function<void(bool opened)> finished = {});

    // The default attempt: the process is left running once it has passed its first second.
    static void runCommand(const QStringList& command, std::function<void(bool opened)> done);
};

} // namespace meridel::ui
