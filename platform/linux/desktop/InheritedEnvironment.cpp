/*
 * Clears launch variables from the process's own environment and filters the preload list, so that
 * programs started later do not inherit them.
 */
#include "desktop/InheritedEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/CompatibilityContract.h"

namespace meridel::linux_platform {

namespace {

constexpr std::string_view kLibraryName = "MeridelShim.so";

} // namespace

std::optional<std::string> preloadWithout(std::string_view preload, std::string_view library) {
    std::string kept;
    std::size_t start = 0;
    // A start equal to the size yields one last empty entry, which is skipped, as are those
    // between doubled separators. "/a/MeridelShim.so:/b/x.so" leaves "/b/x.so".
    while (start <= preload.size()) {
        const std::size_t end = std::min(preload.find_first_of(" :", start), preload.size());
        const std::string_view entry = preload.substr(start, end - start);
        if (!entry.empty() && std::filesystem::path(entry).filename() != library) {
            // Kept entries are joined by spaces, even where colons stood before.
            if (!kept.empty())
                kept += ' ';
            kept += entry;
        }
        start = end + 1;
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

void dropInheritedLaunchVariables() {
    for (const char* name : {"TZ", contract::kManagedVariable, contract::kCompatibilityVariable,
                             contract::kTargetBundleIdentifierVariable,
                             contract::kReportPathVariable, contract::kLauncherPidVariable})
        ::unsetenv(name);
    // The filtered list is a copy of its own, so it stays valid while the variable it came from is
    // replaced.
    if (const char* preload = std::getenv("LD_PRELOAD")) {
        const auto kept = preloadWithout(preload, kLibraryName);
        if (kept)
            ::setenv("LD_PRELOAD", kept->c_str(), 1);
        else
            ::unsetenv("LD_PRELOAD");
    }
}

} // namespace meridel::linux_platform
