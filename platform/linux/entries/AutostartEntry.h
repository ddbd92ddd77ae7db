#pragma once

// Starting Meridel at login: the XDG autostart entry $XDG_CONFIG_HOME/autostart/
// com.meridel.Meridel.desktop, which starts the program with "--autostart" so that it opens no
// window. Written atomically. The package installs the same entry for everyone in
// $XDG_CONFIG_DIRS/autostart; the user's entry of that name overrides it, so turning the start
// off where the system's entry exists writes a user entry with Hidden=true.

#include <filesystem>
#include <optional>
#include <string>

#include "base/Result.h"

namespace meridel::linux_platform {

class AutostartEntry {
public:
    // The argument the entry passes: started at login, Meridel stays in the background.
    static constexpr const char* kArgument = "--autostart";

    // The entry in the user's autostart folder; none without a home.
    static std::optional<std::filesystem::path> location();

    // The system's entry, the first in $XDG_CONFIG_DIRS/autostart; none if no folder has one.
    static std::optional<std::filesystem::path> systemLocation();

    // Whether the entry that counts (the user's, else the system's) is there and not switched
    // off (Hidden=true or X-GNOME-Autostart-enabled=false, as desktops' own settings write it).
    static bool isEnabled();

    // Writes the entry to start `program`; on failure, the reason.
    static Status<std::string> enable(const std::filesystem::path& program);
    // Removes the user's entry, or hides the system's; none there is no failure.
    static Status<std::string> disable();
};

} // namespace meridel::linux_platform
