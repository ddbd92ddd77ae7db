#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace meridel::testing {

// The environment ("NAME=value") of a program run in a throwaway home on a private session bus:
// the home and XDG folders inside it, the bus, the offscreen display and the PATH.
inline std::vector<std::string> homeEnvironment(const std::filesystem::path& home,
                                                const std::string& busAddress) {
    const char* path = std::getenv("PATH");
    return {"HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_STATE_HOME=" + (home / "state").string(),
            "XDG_RUNTIME_DIR=" + home.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
            "QT_QPA_PLATFORM=offscreen",
            "PATH=" + std::string(path ? path : "/usr/bin:/bin")};
}

} // namespace meridel::testing
