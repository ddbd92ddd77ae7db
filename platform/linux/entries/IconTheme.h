#pragma once

// Finds the file of a desktop entry's Icon the way the desktop does (the freedesktop icon theme
// lookup): the user's theme, the themes it inherits from, hicolor, then the pixmaps folders.
// One object is used by one thread at a time; its folder listings are kept, so each theme
// folder is read once.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace meridel::linux_platform {

class IconTheme {
public:
    struct Folders {
        std::vector<std::filesystem::path> themeRoots; // each holds <theme>/index.theme
        std::vector<std::filesystem::path> pixmaps;    // unthemed icons by file name

        // ~/.icons, $XDG_DATA_HOME/icons and each of $XDG_DATA_DIRS/icons; /usr/share/pixmaps.
        static Folders standard();
    };

    IconTheme(std::string themeName, Folders folders);

    // The icon theme the user chose in the desktop's settings where the toolkit does not say:
    // GNOME's interface setting, else KDE's, else empty.
    static std::string desktopThemeName();

    // The file for `icon` (an entry's Icon: an absolute path, or a name, with or without a file
    // ending) at about `size` pixels; nullopt when no file has it.
    std::optional<std::filesystem::path> find(const std::string& icon, int size);

private:
    struct Directory {
        std::string name;
        int size = 0;
        int minimum = 0;
        int maximum = 0;
        int scale = 1;
    };
    struct Theme {
        std::vector<std::filesystem::path> roots; // <root>/<theme> folders that exist
        std::vector<Directory> directories;
        std::vector<std::string> parents;
    };

    const Theme* theme(const std::string& name);
    std::optional<std::filesystem::path> findInTheme(const Theme& theme, const std::string& name,
                                                     int size);
    const std::set<std::string>& listing(const std::filesystem::path& folder);

    std::string themeName_;
    Folders folders_;
    std::map<std::string, std::optional<Theme>> themes_;
    std::map<std::filesystem::path, std::set<std::string>> listings_;
};

} // namespace meridel::linux_platform
