#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/Result.h"
#include "records/ApplicationBundle.h"
#include "records/ManagedApplication.h"
#include "records/ManagedApplicationError.h"

namespace meridel {

// What the checks of a picked bundle yield: enough to make a new record.
struct BundleCandidate {
    std::string bundleIdentifier;
    std::string displayName;
    std::string bundlePath;

    // A new record: fresh id, default zone, launches intercepted, no compatibility mode, now.
    ManagedApplication makeRecord() const;
    bool operator==(const BundleCandidate&) const = default;
};

// Checks the bundle the user picked, in order: extension "app" in any case, a folder, a bundle
// that opens, with an executable and a non-empty identifier, which is not `ownBundleIdentifier`
// (the identifier of the bundle the running program lives in; nullopt outside a bundle).
// The bundle path is the picked path made absolute with "." and ".." resolved away.
Result<BundleCandidate, ManagedApplicationError>
checkApplicationBundle(const std::filesystem::path& url,
                       const std::optional<std::string>& ownBundleIdentifier);

// The name of an opened bundle: CFBundleDisplayName if it is text (even empty), else
// CFBundleName if it is text, else the picked folder's name without its extension.
std::string displayName(const ApplicationBundle& bundle, const std::filesystem::path& fallbackURL);

// An absolute path with "." and ".." segments removed and no trailing '/'.
std::string standardizedPath(const std::filesystem::path& path);

} // namespace meridel
