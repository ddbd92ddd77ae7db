#include "entries/DesktopEntry.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>

#include "entries/DesktopExec.h"
#include "entries/RoutedEntry.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileRelease {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes ownership of a GLib string: copies it, frees the original and gives an empty string for
// null. The argument must not be used afterwards.
std::string taken(gchar* text) {
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

std::optional<std::string> stringOf(GKeyFile* file, const char* key, bool localized) {
    // A null locale asks for the translation of the current language. Either call returns null
    // when the key is missing, which becomes nullopt, so an absent key stays distinct from an
    // empty one.
    gchar* value = localized ? g_key_file_get_locale_string(file, kGroup, key, nullptr, nullptr)
                             : g_key_file_get_string(file, kGroup, key, nullptr);
    if (!value)
        return std::nullopt;
    return taken(value);
}

bool booleanOf(GKeyFile* file, const char* key) {
    // A missing or malformed key gives FALSE, which suits the keys read here, where absence means
    // no.
    return g_key_file_get_boolean(file, kGroup, key, nullptr) == TRUE;
}

bool isExecutableFile(const fs::path& path) {
    struct stat status {};
    // The regular-file test is needed because folders usually carry the execute bit too. stat
    // follows links, so a link to a program counts.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<fs::path> searchFolders(const char* variable, const std::string& fallback) {
    std::vector<fs::path> folders;
    const char* value = std::getenv(variable);
    // A variable that is set but empty is treated like one that is not set.
    std::string list = value && *value ? value : fallback;
    std::size_t start = 0;
    // The bound includes list.size() so that a list ending in a colon still yields its last, empty
    // piece and leaves through the break. "/a::b:/c" gives "/a" and "/c": empty and relative
    // pieces are dropped.
    while (start <= list.size()) {
        const auto end = list.find(':', start);
        const std::string folder =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return folders;
}

std::vector<fs::path> systemDataFolders() {
    return searchFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

std::vector<fs::path> desktopDataFolders() {
    std::vector<fs::path> folders;
    // The user's folder goes first so that an entry there is found before a system entry with the
    // same identifier.
    if (const auto user = userDataFolder())
        folders.push_back(*user);
    for (auto& folder : systemDataFolders())
        folders.push_back(std::move(folder));
    return folders;
}

std::string desktopFileIdentifier(const fs::path& file, const std::vector<fs::path>& dataFolders) {
    const fs::path normal = file.lexically_normal();
    std::string identifier = normal.filename().string();
    for (const auto& folder : dataFolders) {
        // Worked out on the text of the paths, without the disk: with the folder "/usr/share",
        // "/usr/share/applications/kde4/app.desktop" becomes "kde4/app.desktop" and in the end
        // "kde4-app".
        const fs::path relative =
            normal.lexically_relative((folder / "applications").lexically_normal());
        // Empty or starting with ".." means the file lies outside this folder. A file outside all
        // of them keeps its bare file name as the identifier.
        if (relative.empty() || *relative.begin() == "..")
            continue;
        identifier = relative.string();
        for (char& c : identifier)
            if (c == '/')
                c = '-';
        break;
    }
    // Removes the eight characters of ".desktop".
    if (identifier.ends_with(".desktop"))
        identifier.resize(identifier.size() - 8);
    return identifier;
}

std::optional<fs::path> findProgram(const std::string& program,
                                    const std::optional<std::string>& searchPath) {
    if (program.empty())
        return std::nullopt;
    // A name with a slash is a path and is not searched for in PATH; a relative one is checked
    // against the current folder of this process.
    if (program.find('/') != std::string::npos) {
        if (!isExecutableFile(program))
            return std::nullopt;
        return fs::path(program).lexically_normal();
    }
    const char* variable = std::getenv("PATH");
    // A search path passed in replaces PATH altogether, and an empty one finds nothing. The fixed
    // list is used when neither is there.
    const std::string path =
        searchPath.value_or(variable ? variable : "/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find(':', start);
        const std::string folder =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty pieces are skipped, so the current folder is not searched by way of a stray colon.
        // The path is returned as found, with its links unresolved, which callers need when they
        // look at a link's own name.
        if (!folder.empty() && isExecutableFile(fs::path(folder) / program))
            return fs::path(folder) / program;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

Result<DesktopEntry, DesktopEntryProblem>
readDesktopEntry(const fs::path& file, const std::vector<fs::path>& dataFolders,
                 const std::optional<std::string>& programSearchPath) {
    std::unique_ptr<GKeyFile, KeyFileRelease> keys(g_key_file_new());
    if (!file.string().ends_with(".desktop") ||
        !g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                   nullptr) ||
        !g_key_file_has_group(keys.get(), kGroup))
        return DesktopEntryProblem::unreadable;
    if (stringOf(keys.get(), "Type", false) != "Application" || booleanOf(keys.get(), "Hidden"))
        return DesktopEntryProblem::notAnApplication;
    // A routed entry stands for its original: one routed entry never leads to another.
    if (booleanOf(keys.get(), kRoutedEntryKey)) {
        const auto originalPath = stringOf(keys.get(), kRoutedOriginalKey, false);
        if (!originalPath || originalPath->empty() || routedEntryMark(*originalPath))
            return DesktopEntryProblem::unreadable;
        auto original = readDesktopEntry(*originalPath, dataFolders, programSearchPath);
        if (!original)
            return original.error();
        DesktopEntry entry = original.value();
        entry.path = file.lexically_normal();
        entry.identifier = desktopFileIdentifier(entry.path, dataFolders);
        return entry;
    }

    DesktopEntry entry;
    entry.path = file.lexically_normal();
    entry.identifier = desktopFileIdentifier(entry.path, dataFolders);
    entry.icon = stringOf(keys.get(), "Icon", true).value_or("");
    entry.exec = stringOf(keys.get(), "Exec", false).value_or("");
    entry.workingFolder = stringOf(keys.get(), "Path", false).value_or("");
    entry.terminal = booleanOf(keys.get(), "Terminal");
    entry.dbusActivatable = booleanOf(keys.get(), "DBusActivatable");
    entry.flatpakId = stringOf(keys.get(), "X-Flatpak", false);
    entry.snapName = stringOf(keys.get(), "X-SnapInstanceName", false);
    gsize groupCount = 0;
    gchar** groups = g_key_file_get_groups(keys.get(), &groupCount);
    constexpr std::string_view kActionGroup = "Desktop Action ";
    for (gsize i = 0; i < groupCount; ++i) {
        const std::string_view group(groups[i]);
        if (!group.starts_with(kActionGroup))
            continue;
        gchar* exec = g_key_file_get_string(keys.get(), groups[i], "Exec", nullptr);
        if (exec)
            entry.actionExecs.emplace(std::string(group.substr(kActionGroup.size())), exec);
        g_free(exec);
    }
    g_strfreev(groups);

    const auto command = expandDesktopExec(entry.exec, {});
    if (!command)
        return DesktopEntryProblem::noCommand;
    if (const auto tryExec = stringOf(keys.get(), "TryExec", false);
        tryExec && !tryExec->empty() && !findProgram(*tryExec, programSearchPath))
        return DesktopEntryProblem::programMissing;
    if (!findProgram(command->front(), programSearchPath))
        return DesktopEntryProblem::programMissing;

    // GIO's reading of the entry gives the names as the desktop shows them.
    std::unique_ptr<GDesktopAppInfo, ObjectRelease> info(
        g_desktop_app_info_new_from_keyfile(keys.get()));
    // GIO makes up a name for an entry without one; the file names such an entry instead.
    const bool named = g_key_file_has_key(keys.get(), kGroup, "Name", nullptr);
    const char* name = info && named ? g_app_info_get_name(G_APP_INFO(info.get())) : nullptr;
    entry.name = name && *name ? name : stringOf(keys.get(), "Name", true).value_or("");
    if (entry.name.empty())
        entry.name = entry.path.stem().string();
    const char* generic = info ? g_desktop_app_info_get_generic_name(info.get()) : nullptr;
    entry.genericName = generic ? generic : stringOf(keys.get(), "GenericName", true).value_or("");
    if (info) {
        if (const char* const* keywords = g_desktop_app_info_get_keywords(info.get()))
            for (; *keywords; ++keywords)
                entry.keywords.emplace_back(*keywords);
    }
    entry.noDisplay = info ? g_desktop_app_info_get_nodisplay(info.get()) == TRUE
                           : booleanOf(keys.get(), "NoDisplay");
    return entry;
}

std::string desktopEntryIcon(const fs::path& file) {
    std::unique_ptr<GKeyFile, KeyFileRelease> keys(g_key_file_new());
    // Type, Hidden and the program are not checked here, so an icon can be read from an entry that
    // readDesktopEntry would refuse.
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return {};
    return stringOf(keys.get(), "Icon", true).value_or("");
}

std::optional<fs::path> findDesktopEntry(const std::string& identifier,
                                         const std::vector<fs::path>& dataFolders) {
    if (identifier.empty() || identifier.find('/') != std::string::npos)
        return std::nullopt;
    for (const auto& folder : dataFolders) {
        const fs::path applications = folder / "applications";
        const fs::path direct = applications / (identifier + ".desktop");
        std::error_code error;
        if (fs::is_regular_file(direct, error) && !routedEntryMark(direct))
            return direct;
        // An entry in a sub-folder ("kde4/app.desktop" is "kde4-app").
        if (identifier.find('-') == std::string::npos)
            continue;
        for (auto it = fs::recursive_directory_iterator(
                 applications, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".desktop" && it->path().parent_path() != applications &&
                desktopFileIdentifier(it->path(), {folder}) == identifier &&
                !routedEntryMark(it->path()))
                return it->path();
        }
    }
    return std::nullopt;
}

} // namespace meridel::linux_platform
