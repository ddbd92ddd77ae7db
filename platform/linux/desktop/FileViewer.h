#pragma once

#include <filesystem>
#include <string>

namespace meridel::linux_platform {

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string fileUri(const std::filesystem::path& path);

// Asks the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to
// show the item selected. False when no file manager answered.
bool showItemInFileManager(const std::filesystem::path& item);

} // namespace meridel::linux_platform
