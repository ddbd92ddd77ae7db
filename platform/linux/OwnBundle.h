#pragma once

#include <optional>
#include <string>

namespace meridel::linux_platform {

// The bundle identifier of the *.app bundle the running program lives in (found from
// /proc/self/exe); nullopt when the program runs outside a bundle.
std::optional<std::string> ownBundleIdentifier();

} // namespace meridel::linux_platform
