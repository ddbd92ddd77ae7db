#pragma once

// What Meridel's program does for its command line without opening a window or joining the bus:
// a start routed through Meridel when no running Meridel can be reached, and the routed entries
// listed or removed (before Meridel is uninstalled).

#include <string>
#include <vector>

namespace meridel::ui {

// The words of `meridel start` after "start" (`<application> [--action NAME] [--autostart]
// [--bus-service NAME] -- [files…]`): starts the
// application of the configuration in its zone, as its desktop entry would, directly (never
// quitting anything, no compatibility library: that needs the running Meridel). The exit status: 0
// once the program started.
int startDirectly(const std::vector<std::string>& words);

// Prints the routed entries of the user's folders, one path a line; with `remove`, removes them
// first (putting back the user's own) and prints those that could not be removed. The exit
// status: 0 when none remain.
int listOrRemoveRoutes(bool remove);

} // namespace meridel::ui
