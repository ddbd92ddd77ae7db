#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace meridel::linux_platform {

// What Meridel reads of an application's desktop entry (*.desktop).
struct DesktopEntry {
    std::filesystem::path path;        // the file as found, standardized
    std::string identifier;            // the desktop file ID without ".desktop"
    std::string name;                  // Name in the user's language, else Name, else the file name
    std::string genericName;           // GenericName in the user's language, or empty
    std::vector<std::string> keywords; // Keywords in the user's language
    std::string icon;                  // Icon: a theme name or an absolute path, or empty
    std::string exec;                  // Exec, unescaped as an entry string
    std::filesystem::path workingFolder; // Path, or empty
    bool terminal = false;
    bool noDisplay = false;
    bool dbusActivatable = false;
    std::optional<std::string> flatpakId; // X-Flatpak
    std::optional<std::string> snapName;  // X-SnapInstanceName
    // The Exec of each of the entry's actions ("[Desktop Action new-window]"), by the action's
    // name, unescaped as Exec is.
    std::map<std::string, std::string> actionExecs;
};

// Why an entry cannot be managed.
enum class DesktopEntryProblem {
    unreadable,       // missing, unreadable, or not a desktop entry file
    notAnApplication, // Type is not Application, or the entry is Hidden
    noCommand,        // no Exec that splits into a command
    programMissing,   // the program of TryExec or Exec is not there
};

// The folders whose "applications" sub-folders hold desktop entries, in their order: the user's
// ($XDG_DATA_HOME, default ~/.local/share) before the system's ($XDG_DATA_DIRS, default
// /usr/local/share:/usr/share).
std::vector<std::filesystem::path> desktopDataFolders();

// The system's data folders alone: $XDG_DATA_DIRS, default /usr/local/share:/usr/share.
std::vector<std::filesystem::path> systemDataFolders();

// The absolute folders of a colon-separated search path in `variable`, `fallback` when it is
// unset or empty; relative ones are left out, as the base directory rules say.
std::vector<std::filesystem::path> searchFolders(const char* variable, const std::string& fallback);

// The desktop file ID of `file` (freedesktop rules: its path below "<folder>/applications/" with
// "/" turned into "-"), without ".desktop"; an entry outside those folders is named by its file.
std::string desktopFileIdentifier(const std::filesystem::path& file,
                                  const std::vector<std::filesystem::path>& dataFolders);

// Reads the entry at `file` with GIO, in the user's language. An entry Meridel wrote in an
// application's place (see RoutedEntry.h) is read as the original it was made from, so that
// nothing Meridel starts or recognises by it leads back to Meridel's own command; its path and
// desktop file ID stay those of `file`. `programSearchPath` is where a
// program named without a folder is looked for (the PATH variable's form); the system's PATH
// when not given.
Result<DesktopEntry, DesktopEntryProblem>
readDesktopEntry(const std::filesystem::path& file,
                 const std::vector<std::filesystem::path>& dataFolders,
                 const std::optional<std::string>& programSearchPath = std::nullopt);

// The Icon of the entry at `file` (a theme name or an absolute path), read alone; empty when the
// file has none or cannot be read.
std::string desktopEntryIcon(const std::filesystem::path& file);

// The first entry with this desktop file ID in the folders' order, passing over the entries
// Meridel wrote in an application's place: the application is the entry below them.
std::optional<std::filesystem::path>
findDesktopEntry(const std::string& identifier,
                 const std::vector<std::filesystem::path>& dataFolders);

// The program a command names: itself when it holds a "/", else the first executable file of
// that name in the search path.
std::optional<std::filesystem::path> findProgram(const std::string& program,
                                                 const std::optional<std::string>& searchPath);

} // namespace meridel::linux_platform
