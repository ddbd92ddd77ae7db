/*
 * Turns a path picked by the user into the data for a new record, or into the reason it is
 * refused. The path is standardized first, and that one form is used for the checks, the name
 * fallback and the stored bundle path.
 */
#include "records/BundleChecks.h"

#include <algorithm>
#include <sys/stat.h>

namespace meridel {

namespace fs = std::filesystem;

// Works on the text alone, so symbolic links stay unresolved: "/Apps/./Old/../Foo.app/" becomes
// "/Apps/Foo.app". If the current folder can't be determined, a relative path stays relative.
std::string standardizedPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    if (error)
        absolute = path;
    std::string text = absolute.lexically_normal().string();
    // The length test keeps the root "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

ManagedApplication BundleCandidate::makeRecord() const {
    // The values are matched by position, so they must follow the field order of
    // ManagedApplication; the two flags could be swapped without a compile error.
    return ManagedApplication{Uuid::random(),
                              displayName,
                              bundleIdentifier,
                              bundlePath,
                              std::string(kDefaultTimeZoneIdentifier),
                              true,
                              false,
                              currentTimestamp()};
}

std::string displayName(const ApplicationBundle& bundle, const fs::path& fallbackURL) {
    if (auto name = bundle.infoString("CFBundleDisplayName"))
        return *name;
    if (auto name = bundle.infoString("CFBundleName"))
        return *name;
    // A trailing slash would leave an empty stem, hence the standardizing first.
    return fs::path(standardizedPath(fallbackURL)).stem().string();
}

Result<BundleCandidate, ManagedApplicationError>
checkApplicationBundle(const fs::path& url, const std::optional<std::string>& ownBundleIdentifier) {
    const fs::path path(standardizedPath(url));

    if (!hasApplicationExtension(path))
        return ManagedApplicationError::notAnApplication;

    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return ManagedApplicationError::notAnApplication;

    const auto bundle = ApplicationBundle::open(path);
    // A bundle that can't be opened or has no usable executable shares its error with a missing
    // identifier.
    if (!bundle || !bundle->executableURL())
        return ManagedApplicationError::missingBundleIdentifier;
    const auto identifier = bundle->bundleIdentifier();
    if (!identifier || identifier->empty())
        return ManagedApplicationError::missingBundleIdentifier;
    if (ownBundleIdentifier && *ownBundleIdentifier == *identifier)
        return ManagedApplicationError::cannotManageItself;

    return BundleCandidate{*identifier, displayName(*bundle, path), path.string()};
}

} // namespace meridel
