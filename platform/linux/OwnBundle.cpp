/*
 * Resolves the running program through its /proc link and passes the path to the bundle lookup; an
 * unreadable link gives no identifier.
 */
#include "OwnBundle.h"

#include <filesystem>

#include "records/ApplicationBundle.h"

namespace meridel::linux_platform {

std::optional<std::string> ownBundleIdentifier() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return bundleIdentifierOfExecutable(executable);
}

} // namespace meridel::linux_platform
