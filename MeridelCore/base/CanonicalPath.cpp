/*
 * Gives bundle locations one comparable spelling, falling back to the merely standardised path
 * when resolving links fails.
 */
#include "base/CanonicalPath.h"

#include "records/BundleChecks.h"

namespace meridel {

std::string canonicalBundlePath(const std::filesystem::path& location) {
    const std::filesystem::path standardized(standardizedPath(location));
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(standardized, error);
    if (error)
        return standardized.string();
    std::string text = resolved.string();
    // The length check keeps the root "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace meridel
