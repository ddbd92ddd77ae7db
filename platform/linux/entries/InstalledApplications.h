#pragma once

// The applications installed for the user, as the picker lists them: the desktop entries of every
// source (the user's and the system's data folders, Flatpak's and Snap's exports) and the *.app
// bundles of the application folders. Also the small entry Meridel writes for a bare program
// (an AppImage or an executable) so that it can be managed like any other entry.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace meridel::linux_platform {

enum class ApplicationSource { user, system, flatpak, snap, bundle };

struct InstalledApplication {
    std::filesystem::path path; // the desktop entry or the bundle folder
    std::string identifier;     // desktop file ID without ".desktop", or CFBundleIdentifier
    std::string name;
    std::string genericName;
    std::vector<std::string> keywords;
    // A desktop entry's Icon (a theme name or an absolute path); empty for a bundle, whose icon
    // lies inside it.
    std::string icon;
    ApplicationSource source = ApplicationSource::system;
};

struct InstalledApplicationFolders {
    std::filesystem::path userData;                 // $XDG_DATA_HOME
    std::vector<std::filesystem::path> systemData;  // $XDG_DATA_DIRS
    std::vector<std::filesystem::path> flatpakData; // the user's and the system's exports
    std::vector<std::filesystem::path> snapData;    // snapd's exported entries
    std::vector<std::filesystem::path> bundleFolders;
    // Meridel's own bundle identifier, which its desktop entry carries as its desktop file ID
    // too: where set, as the picker sets it, the entry and the bundle that are Meridel are left
    // out. The process table, which wants every program's owner, leaves it unset.
    std::optional<std::string> ownIdentifier;

    // The user's and this machine's folders.
    static InstalledApplicationFolders standard();
};

// Every application to offer, entries before bundles. An entry is taken from the first folder
// that has its desktop file ID (so a user's copy hides the system's); entries that are hidden,
// marked NoDisplay, not applications or without a program to run are left out, and so are
// Meridel's own entry and bundle when `folders` names Meridel's identifier. Entries are
// ordered by name as the desktop's menus order them (not sorted here).
std::vector<InstalledApplication> installedApplications(const InstalledApplicationFolders& folders);

// The label of a source: 用户, 系统, Flatpak, Snap, .app.
const char* sourceLabel(ApplicationSource source);

// Writes (or finds) the entry that starts the program `program` (an AppImage or an executable
// file) in `entryFolder`, a folder of Meridel's own outside the menus, so the desktop does not
// list it: Name from the file name, Exec quoted, NoDisplay=true. An entry there that already
// starts this program is reused. Returns its path, or the reason it could not be written.
Result<std::filesystem::path, std::string>
writeProgramEntry(const std::filesystem::path& program, const std::filesystem::path& entryFolder);

// Whether `file` is a program the user may add through a written entry: an executable regular
// file (an AppImage is one).
bool isAddableProgram(const std::filesystem::path& file);

// The program an entry written by writeProgramEntry starts, if it is one.
std::optional<std::filesystem::path> programOfWrittenEntry(const std::filesystem::path& entry);

} // namespace meridel::linux_platform
