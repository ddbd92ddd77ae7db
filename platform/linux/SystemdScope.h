#pragma once

#include <string>
#include <sys/types.h>

namespace meridel::linux_platform {

// "app-meridel-<identifier>-<pid>.scope", with every character outside systemd's unit-name set
// escaped as \xNN the way systemd-escape does.
std::string transientScopeName(const std::string& bundleIdentifier, pid_t pid);

// Moves a program Meridel launched into a transient scope of the user's systemd instance, as
// desktop launchers do, so that stopping Meridel (and its own unit) never takes the program with
// it. False when no user systemd instance answered; the program runs on regardless.
bool moveIntoTransientScope(pid_t pid, const std::string& bundleIdentifier,
                            const std::string& description);

} // namespace meridel::linux_platform
