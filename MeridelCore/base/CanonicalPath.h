#pragma once

#include <filesystem>
#include <string>

namespace meridel {

// A bundle location standardised ("." and ".." removed), with symbolic links resolved as far
// as the path exists, as a path without a trailing slash. Every comparison of bundle locations
// uses it, so a bundle reached through a link equals its real location.
std::string canonicalBundlePath(const std::filesystem::path& location);

} // namespace meridel
