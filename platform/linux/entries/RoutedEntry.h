#pragma once

// The entry Meridel writes in the user's applications folder under a managed entry's desktop
// file ID, so that a start from a menu, a dock, a file manager or `xdg-open` goes through Meridel
// and starts the program in its zone the first time. It is the original with every key kept
// (names and their translations, icon, MIME types, actions, window class …) but for what makes
// the start Meridel's: each Exec (the entry's and every action's) runs `meridel start`, bus
// activation is off (it would bypass Exec), TryExec names Meridel's command (so the desktop falls
// back to the original entry when Meridel is gone), and keys of Meridel's own say it is routed,
// from which original, and the original's modification time, so that Meridel knows its own
// entries, follows an updated original, and never touches an entry it did not write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace meridel::linux_platform {

// The keys of Meridel's own in a routed entry: that it is routed, and from which original.
inline constexpr const char* kRoutedEntryKey = "X-Meridel-Routed";
inline constexpr const char* kRoutedOriginalKey = "X-Meridel-Original";

// What marks a routed entry as Meridel's.
struct RoutedEntryMark {
    std::filesystem::path original;
    std::int64_t originalModified = 0; // nanoseconds since 1970 (UTC), as stat tells it
    bool operator==(const RoutedEntryMark&) const = default;
};

// Why an entry could not be routed.
struct RouteRefusal {
    enum class Kind {
        originalUnreadable, // the original is gone or is no desktop entry
        originalHidden,     // the original is deleted for the desktop (Hidden=true)
        usersOwnEntry,      // a file the user keeps (not Meridel's) is where the entry goes
        notWritten,         // the folder or the file could not be written
    };
    Kind kind;
    std::string detail;
};

// The mark of a routed entry Meridel wrote; none for any other file (the user's own entry, a
// package's) or none at all.
std::optional<RoutedEntryMark> routedEntryMark(const std::filesystem::path& entry);

// The Exec line of a routed entry: Meridel's `command` starting `applicationId` (with `action`,
// one of the entry's actions), followed by the file or URL field code of the original line
// (%f %F %u %U) when it has one, so the desktop hands over what it would have handed the
// original. The other codes (%i %c %k) are expanded by Meridel when it runs the original line.
// `autostart`: the line of the application's autostart entry, which runs that entry's own
// command (`--autostart`).
std::string routedExec(const std::string& originalExec, const std::filesystem::path& command,
                       const std::string& applicationId,
                       const std::optional<std::string>& action = std::nullopt,
                       bool autostart = false);

// The text of the routed entry for `original`.
Result<std::string, RouteRefusal> routedEntryText(const std::filesystem::path& original,
                                                  const std::string& applicationId,
                                                  const std::filesystem::path& command,
                                                  bool autostart = false);

// Writes the routed entry for `original` at `target` (the user's applications folder and the
// desktop file ID), atomically, making the folder. A file at `target` that is not a routed entry
// of Meridel's is the user's and is left as it is (`usersOwnEntry`).
Status<RouteRefusal> writeRoutedEntry(const std::filesystem::path& original,
                                      const std::string& applicationId,
                                      const std::filesystem::path& target,
                                      const std::filesystem::path& command, bool autostart = false);

// Session bus service files, from which the bus starts a program on demand.
// The system's file of the service `name` (`<name>.service` naming it), the first in `folders`
// (those of the session: systemBusServiceFolders); none for a name that is no well-formed bus name.
std::optional<std::filesystem::path>
systemBusService(const std::string& name, const std::vector<std::filesystem::path>& folders);
std::vector<std::filesystem::path> systemBusServiceFolders();
// The command of a service file (its Exec, split as the bus splits it).
std::optional<std::vector<std::string>> busServiceCommand(const std::filesystem::path& service);
// The text of the service file routed in `service`'s place: the bus runs Meridel's `command`
// starting `applicationId` as that service, which starts the service's own command in the zone
// and returns once the program holds the name. None when `service` is no service file.
std::optional<std::string> routedServiceText(const std::filesystem::path& service,
                                             const std::string& applicationId,
                                             const std::filesystem::path& command);
// The original of a routed service file Meridel wrote; none for any other file.
std::optional<std::filesystem::path> routedServiceOriginal(const std::filesystem::path& file);

// When the file was last modified, in nanoseconds since 1970 (UTC); 0 where it cannot be read.
std::int64_t modificationTime(const std::filesystem::path& file);

// Removes the routed entry at `target` when it is Meridel's; any other file is left alone. False
// when Meridel's entry is still there afterwards (it could not be removed).
bool removeRoutedEntry(const std::filesystem::path& target);

} // namespace meridel::linux_platform
