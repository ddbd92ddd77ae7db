#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace meridel::linux_platform {

// The variable through which the dynamic loader inserts a library into the programs it starts.
inline constexpr const char* kLibraryInsertionVariable = "LD_PRELOAD";

// The link to the program file this process runs.
inline constexpr const char* kOwnProgramLink = "/proc/self/exe";

// The program file this process runs; none when the link cannot be read.
std::optional<std::filesystem::path> ownProgram();

// The compatibility library in the bundle the program runs from: Contents/Frameworks beside the
// program's Contents/MacOS. Whether the file is there and usable is checked at each launch that
// needs it, not here. None when the program cannot be found.
std::optional<std::filesystem::path> bundledCompatibilityLibrary();

// The bundle identifier of the *.app bundle the running program lives in (found from
// /proc/self/exe); nullopt when the program runs outside a bundle.
std::optional<std::string> ownBundleIdentifier();

} // namespace meridel::linux_platform
