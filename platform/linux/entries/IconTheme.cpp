/*
 * Resolves an icon name to a file by walking a theme and its parents, then hicolor, then the
 * pixmaps folders. Themes are loaded from their index.theme on first use, their folders are ranked
 * by distance from the wanted size, and names are tested against cached folder listings. Both
 * caches live as long as the object and also remember that a theme or folder is missing, so icons
 * installed later can stay unseen until a new object is made.
 */
#include "entries/IconTheme.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include <gio/gio.h>

#include "entries/DesktopEntry.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// In order of preference within one folder. find also relies on each ending being four characters
// long.
constexpr const char* kExtensions[] = {".png", ".svg", ".xpm"};

// Blanks around a part are trimmed and empty parts dropped, so "16x16/apps, ,48x48/apps," gives
// two names.
std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        std::string part =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto first = part.find_first_not_of(" \t");
        const auto last = part.find_last_not_of(" \t");
        if (first != std::string::npos)
            parts.push_back(part.substr(first, last - first + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

int number(const std::map<std::string, std::string>& keys, const char* key, int fallback) {
    const auto found = keys.find(key);
    if (found == keys.end())
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(found->second.c_str(), &end, 10);
    // Zero, negative and non-numeric values and those from 100000 up give the fallback. Text after
    // the digits is ignored, so "48px" reads as 48.
    return end != found->second.c_str() && value > 0 && value < 100000 ? static_cast<int>(value)
                                                                       : fallback;
}

// The groups of an index.theme file, each a map of its keys.
std::map<std::string, std::map<std::string, std::string>> readIndex(const fs::path& file) {
    std::map<std::string, std::map<std::string, std::string>> groups;
    const auto text = readFile(file, 1024 * 1024);
    std::istringstream in(text ? text.value() : std::string());
    std::string line;
    std::map<std::string, std::string>* group = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // The pointer stays good while more groups are added, since std::map does not move its
            // elements. A group name that comes twice continues the same map.
            group = &groups[line.substr(1, line.size() - 2)];
            continue;
        }
        const auto equals = line.find('=');
        if (!group || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(equals + 1);
        value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
        // emplace keeps the first value of a repeated key.
        group->emplace(std::move(key), std::move(value));
    }
    return groups;
}

} // namespace

IconTheme::Folders IconTheme::Folders::standard() {
    // The order is a ranking: theme() takes its description from the first usable index.theme, and
    // findInTheme tries the roots in this order, so the user's icons come before the system's.
    Folders folders;
    if (const auto home = userHomeFolder())
        folders.themeRoots.push_back(*home / ".icons");
    if (const auto data = userDataFolder())
        folders.themeRoots.push_back(*data / "icons");
    for (const auto& folder : systemDataFolders())
        folders.themeRoots.push_back(folder / "icons");
    folders.pixmaps.emplace_back("/usr/share/pixmaps");
    return folders;
}

std::string IconTheme::desktopThemeName() {
    // Looked up first: GSettings aborts the process on a schema it does not have.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema =
                g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)) {
            // A missing key is as fatal to GSettings as a missing schema, hence the second check.
            const bool hasKey = g_settings_schema_has_key(schema, "icon-theme");
            g_settings_schema_unref(schema);
            if (hasKey) {
                GSettings* settings = g_settings_new("org.gnome.desktop.interface");
                gchar* name = g_settings_get_string(settings, "icon-theme");
                std::string theme = name ? name : "";
                g_free(name);
                g_object_unref(settings);
                if (!theme.empty())
                    return theme;
            }
        }
    }
    if (const auto config = userConfigFolder()) {
        const auto groups = readIndex(*config / "kdeglobals");
        if (const auto icons = groups.find("Icons"); icons != groups.end())
            if (const auto theme = icons->second.find("Theme"); theme != icons->second.end())
                return theme->second;
    }
    return {};
}

IconTheme::IconTheme(std::string themeName, Folders folders)
    : themeName_(themeName.empty() ? "hicolor" : std::move(themeName)),
      folders_(std::move(folders)) {}

const std::set<std::string>& IconTheme::listing(const fs::path& folder) {
    auto found = listings_.find(folder);
    if (found != listings_.end())
        return found->second;
    std::set<std::string> names;
    std::error_code error;
    // A folder that is missing or cannot be opened leaves the set empty, and that is cached too,
    // so it is not tried again.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return listings_.emplace(folder, std::move(names)).first->second;
}

const IconTheme::Theme* IconTheme::theme(const std::string& name) {
    // A stored nullopt means the name was looked up before and is no theme.
    if (const auto found = themes_.find(name); found != themes_.end())
        return found->second ? &*found->second : nullptr;
    // A theme name is one folder name; anything else names no theme.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        themes_.emplace(name, std::nullopt);
        return nullptr;
    }
    Theme theme;
    std::map<std::string, std::map<std::string, std::string>> index;
    for (const auto& root : folders_.themeRoots) {
        const fs::path folder = root / name;
        std::error_code error;
        if (!fs::is_directory(folder, error))
            continue;
        // Roots without an index.theme count as well: a user's ~/.icons/Foo can add files to a
        // theme Foo that a system folder describes.
        theme.roots.push_back(folder);
        // The first index.theme found describes the theme.
        if (index.empty() && fs::is_regular_file(folder / "index.theme", error))
            index = readIndex(folder / "index.theme");
    }
    if (theme.roots.empty() || index.empty()) {
        themes_.emplace(name, std::nullopt);
        return nullptr;
    }
    // operator[] adds an empty group when this one is missing; the theme then has no folders and
    // no parents.
    const auto& head = index["Icon Theme"];
    if (const auto parents = head.find("Inherits"); parents != head.end())
        theme.parents = splitList(parents->second, ',');
    std::vector<std::string> names;
    for (const char* key : {"Directories", "ScaledDirectories"})
        if (const auto found = head.find(key); found != head.end())
            for (auto& directory : splitList(found->second, ','))
                if (std::find(names.begin(), names.end(), directory) == names.end())
                    names.push_back(std::move(directory));
    for (const auto& directoryName : names) {
        const auto group = index.find(directoryName);
        if (group == index.end())
            continue;
        const auto& keys = group->second;
        Directory directory;
        directory.name = directoryName;
        directory.size = number(keys, "Size", 0);
        // The ranges below are built from Size, so a folder without a usable one is left out.
        if (directory.size == 0)
            continue;
        directory.scale = number(keys, "Scale", 1);
        const auto type = keys.count("Type") ? keys.at("Type") : std::string("Threshold");
        const int threshold = number(keys, "Threshold", 2);
        if (type == "Fixed") {
            directory.minimum = directory.maximum = directory.size;
        } else if (type == "Scalable") {
            directory.minimum = number(keys, "MinSize", directory.size);
            directory.maximum = number(keys, "MaxSize", directory.size);
        } else {
            // Also taken for an unknown Type. Size 48 with the default threshold covers 46 to 50.
            directory.minimum = directory.size - threshold;
            directory.maximum = directory.size + threshold;
        }
        theme.directories.push_back(std::move(directory));
    }
    // The pointer leads into themes_, whose elements are neither moved nor removed, so find can
    // hold it while it loads further themes.
    return &*themes_.emplace(name, std::move(theme)).first->second;
}

std::optional<fs::path> IconTheme::findInTheme(const Theme& theme, const std::string& name,
                                               int size) {
    std::optional<fs::path> closest;
    int closestDistance = INT_MAX;
    for (const auto& directory : theme.directories) {
        // Icons drawn for a higher scale are a last resort at scale 1.
        const int distance =
            (size < directory.minimum ? directory.minimum - size
                                      : (size > directory.maximum ? size - directory.maximum : 0)) +
            (directory.scale == 1 ? 0 : 1000);
        // Asked for 64, a 48 folder with threshold 2 is 14 away, a scalable folder from 16 to 512
        // is 0 away, and the same folder at scale 2 is 1000 away. Ties keep the earlier folder,
        // and one that cannot win is skipped before its listing is read.
        if (distance >= closestDistance)
            continue;
        for (const auto& root : theme.roots) {
            const fs::path folder = root / directory.name;
            const auto& files = listing(folder);
            for (const char* extension : kExtensions) {
                if (files.count(name + extension)) {
                    closest = folder / (name + extension);
                    closestDistance = distance;
                    break;
                }
            }
            // Equal only when this root just gave a match, since distance was below
            // closestDistance before the roots were tried; later roots are then not searched.
            if (closestDistance == distance)
                break;
        }
        if (closestDistance == 0)
            break;
    }
    return closest;
}

std::optional<fs::path> IconTheme::find(const std::string& icon, int size) {
    if (icon.empty())
        return std::nullopt;
    if (icon.front() == '/') {
        std::error_code error;
        return fs::is_regular_file(icon, error) ? std::optional<fs::path>(icon) : std::nullopt;
    }
    // Names only: entries sometimes give the file ending, which the lookup adds itself.
    if (icon.find('/') != std::string::npos || icon == "." || icon == "..")
        return std::nullopt;
    std::string name = icon;
    for (const char* extension : kExtensions)
        if (name.size() > 4 && name.ends_with(extension))
            name.resize(name.size() - 4);

    std::vector<std::string> order = {themeName_};
    // Breadth first: a theme's parents are queued behind those already waiting. The list grows
    // inside the loop, so it is walked by index, and a name enters it once, so themes that inherit
    // from each other still come to an end.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Theme* current = theme(order[i]);
        if (!current)
            continue;
        if (auto found = findInTheme(*current, name, size))
            return found;
        for (const auto& parent : current->parents)
            if (std::find(order.begin(), order.end(), parent) == order.end())
                order.push_back(parent);
    }
    // Skipped when hicolor was the chosen theme or was reached as a parent, since it has then been
    // searched already.
    if (std::find(order.begin(), order.end(), "hicolor") == order.end())
        if (const Theme* hicolor = theme("hicolor"))
            if (auto found = findInTheme(*hicolor, name, size))
                return found;
    for (const auto& folder : folders_.pixmaps) {
        const auto& files = listing(folder);
        // The name as written comes first, which also finds files with an ending outside
        // kExtensions.
        if (files.count(icon))
            return folder / icon;
        for (const char* extension : kExtensions)
            if (files.count(name + extension))
                return folder / (name + extension);
    }
    return std::nullopt;
}

} // namespace meridel::linux_platform
