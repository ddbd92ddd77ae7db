#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace meridel::linux_platform {

// "app-meridel-<identifier>-<pid>.scope", with every character outside systemd's unit-name set
// escaped as \xNN the way systemd-escape does.
std::string transientScopeName(const std::string& bundleIdentifier, pid_t pid);

// The unit a desktop started a process's application in, by systemd's convention for desktop
// environments: "app[-<launcher>]-<ID>-<RANDOM>.scope" or
// "app[-<launcher>]-<ID>[@<RANDOM>].service", where <ID> is the desktop file ID escaped as
// systemd-escape does (a "-" in it as \x2d).
struct DesktopScope {
    std::string launcher;      // "gnome", "kde", "meridel" …; empty when the name has none
    std::string applicationId; // the desktop file ID without ".desktop", unescaped
    // The unit's whole name: one start of the application, which all its processes share.
    std::string unit;
    bool operator==(const DesktopScope&) const = default;
};

// The desktop unit named by the text of /proc/PID/cgroup (the unified hierarchy's line, else the
// systemd one): the innermost "app-" unit of the process's path. None for a process in any other
// unit.
std::optional<DesktopScope> desktopScope(std::string_view cgroup);

// Moves a program Meridel launched into a transient scope of the user's systemd instance, as
// desktop launchers do, so that stopping Meridel (and its own unit) never takes the program with
// it. False when no user systemd instance answered; the program runs on regardless.
bool moveIntoTransientScope(pid_t pid, const std::string& bundleIdentifier,
                            const std::string& description);

} // namespace meridel::linux_platform
