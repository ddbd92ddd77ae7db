#pragma once

// Starting Meridel at login: the XDG autostart entry $XDG_CONFIG_HOME/autostart/
// com.meridel.Meridel.desktop, which starts the program with "--autostart" so that it opens no
// window. Written atomically; removing it turns the start at login off.

#include <filesystem>
#include <optional>
#include <string>

#include "Result.h"

namespace meridel::linux_platform {

class AutostartEntry {
public:
    // The argument the entry passes: started at login, Meridel stays in the background.
    static constexpr const char* kArgument = "--autostart";

    // The entry in the user's autostart folder; none without a home.
    static std::optional<std::filesystem::path> location();

    // Whether the entry is there and not switched off (Hidden=true or
    // X-GNOME-Autostart-enabled=false, as desktops' own settings write it).
    static bool isEnabled();

    // Writes the entry to start `program`; on failure, the reason.
    static Status<std::string> enable(const std::filesystem::path& program);
    // Removes the entry; none there is no failure.
    static Status<std::string> disable();
};

} // namespace meridel::linux_platform
