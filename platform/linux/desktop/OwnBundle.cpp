/*
 * Finds the running program through its link under /proc and derives from that path the bundle's
 * library and identifier; each call reads the link anew, and an unreadable link gives none in all
 * three lookups.
 */
#include "desktop/OwnBundle.h"

#include <filesystem>

#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

std::optional<std::filesystem::path> ownProgram() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink(kOwnProgramLink, error);
    if (error)
        return std::nullopt;
    return executable;
}

std::optional<std::filesystem::path> bundledCompatibilityLibrary() {
    const auto program = ownProgram();
    if (!program)
        return std::nullopt;
    // "X/Contents/MacOS/program" goes up twice to "X/Contents" before the library's part is added.
    return program->parent_path().parent_path() / "Frameworks" / "MeridelShim.so";
}

std::optional<std::string> ownBundleIdentifier() {
    const auto executable = ownProgram();
    if (!executable)
        return std::nullopt;
    return bundleIdentifierOfExecutable(*executable);
}

} // namespace meridel::linux_platform
