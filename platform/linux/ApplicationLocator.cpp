#include "ApplicationLocator.h"

#include <algorithm>

#include "ApplicationBundle.h"
#include "UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// Entries of a folder, sorted by name so the search order does not depend on the file system.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_directory(kind))
            entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

std::vector<fs::path> defaultApplicationFolders() {
    std::vector<fs::path> folders;
    if (const auto home = userHomeFolder())
        folders.push_back(*home / "Applications");
    folders.emplace_back("/Applications");
    return folders;
}

std::vector<fs::path> installedBundles(const std::vector<fs::path>& folders) {
    std::vector<fs::path> bundles;
    for (const auto& folder : folders) {
        const auto entries = sortedEntries(folder);
        for (const auto& entry : entries)
            if (hasApplicationExtension(entry))
                bundles.push_back(entry);
        for (const auto& entry : entries) {
            if (hasApplicationExtension(entry))
                continue;
            for (const auto& inner : sortedEntries(entry))
                if (hasApplicationExtension(inner))
                    bundles.push_back(inner);
        }
    }
    return bundles;
}

std::optional<fs::path> locateApplication(const std::string& bundleIdentifier,
                                          const std::vector<fs::path>& folders) {
    for (const auto& bundle : installedBundles(folders)) {
        const auto opened = ApplicationBundle::open(bundle, {});
        if (opened && opened->bundleIdentifier() == bundleIdentifier)
            return bundle;
    }
    return std::nullopt;
}

} // namespace meridel::linux_platform
