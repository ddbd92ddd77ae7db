// Prints the bundle identifier of the bundle this program runs from, or nothing when it runs
// outside one. Tests copy it into throwaway bundles to check the lookup on a real process.
#include <cstdio>

#include "desktop/OwnBundle.h"

int main() {
    if (const auto identifier = meridel::linux_platform::ownBundleIdentifier())
        std::fputs(identifier->c_str(), stdout);
    return 0;
}
