#pragma once

#include <filesystem>
#include <string>

namespace meridel::linux_platform {

// The system's zone: the /etc/localtime link's target relative to the zoneinfo folder, else the
// first line of /etc/timezone, else "UTC". `root` is "/" except in tests.
std::string systemTimeZoneIdentifier(const std::filesystem::path& root = "/");

} // namespace meridel::linux_platform
