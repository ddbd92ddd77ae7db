#pragma once

// Opens the desktop's date and time settings: the first of the known settings commands that
// starts ends the attempt; when none starts, an alert says so.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace meridel::ui {

class SystemSettingsNavigator {
public:
    // Starts a program detached; true when it started.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    // The settings commands in the order they are tried.
    static const std::vector<QStringList>& commands();

    // Tries each command with `start` (QProcess::startDetached by default); shows the alert over
    // `parent` when none starts. True when one started.
    static bool openDateAndTime(QWidget* parent = nullptr, Starter start = {});
};

} // namespace meridel::ui
