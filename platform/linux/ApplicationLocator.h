#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meridel::linux_platform {

// The folders where applications are installed, in search order: ~/Applications, then
// /Applications.
std::vector<std::filesystem::path> defaultApplicationFolders();

// Every *.app bundle in the folders and their direct sub-folders, in search order.
std::vector<std::filesystem::path>
installedBundles(const std::vector<std::filesystem::path>& folders);

// The first installed bundle with this identifier.
std::optional<std::filesystem::path>
locateApplication(const std::string& bundleIdentifier,
                  const std::vector<std::filesystem::path>& folders);

} // namespace meridel::linux_platform
