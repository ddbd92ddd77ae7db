#pragma once

// What a start of Meridel may inherit from a program Meridel launched (a terminal, a file
// manager or a script in a zone of its own starting Meridel or its command line): that
// program's zone, its launch marker and the compatibility library. Meridel's own launches build
// on its environment, so these are dropped at start; otherwise a launch in the system zone
// would run in the other program's zone and carry its marker.

#include <optional>
#include <string>
#include <string_view>

namespace meridel::linux_platform {

// `preload` (LD_PRELOAD: names separated by spaces or colons) without every entry whose file
// name is `library`; none when nothing else is left.
std::optional<std::string> preloadWithout(std::string_view preload, std::string_view library);

// Unsets TZ and Meridel's launch variables, and takes the compatibility library out of
// LD_PRELOAD, keeping the rest. Called first thing in main, before any thread starts.
void dropInheritedLaunchVariables();

} // namespace meridel::linux_platform
