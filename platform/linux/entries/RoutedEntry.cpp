#include "entries/RoutedEntry.h"

#include <memory>
#include <sys/stat.h>

#include <gio/gio.h>
#include <glib.h>

#include "base/SystemError.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "storage/FileIO.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRoutedKey = kRoutedEntryKey;
constexpr const char* kOriginalKey = kRoutedOriginalKey;
constexpr const char* kOriginalModifiedKey = "X-Meridel-Original-Modified";
constexpr const char* kActionPrefix = "Desktop Action ";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)>;

constexpr const char* kServiceGroup = "D-BUS Service";

// The keys of `file`, when it has `group`.
KeyFile loadKeys(const fs::path& file, GKeyFileFlags flags,
                 const char* group = G_KEY_FILE_DESKTOP_GROUP) {
    KeyFile keys(g_key_file_new(), &g_key_file_unref);
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), flags, nullptr) ||
        !g_key_file_has_group(keys.get(), group))
        return KeyFile(nullptr, &g_key_file_unref);
    return keys;
}

// GLib hands over its own allocated string, which is copied and freed here. A missing key gives
// nullopt, an empty value an empty string.
std::optional<std::string> stringOf(GKeyFile* keys, const char* group, const char* key) {
    gchar* value = g_key_file_get_string(keys, group, key, nullptr);
    if (!value)
        return std::nullopt;
    std::string text(value);
    g_free(value);
    return text;
}

// The first file or URL field code of an Exec line, as the desktop expands it.
std::optional<std::string> fileFieldCode(std::string_view exec) {
    // Written as i + 1 < size so that a lone "%" at the end is passed over and an empty line does
    // not wrap the unsigned size.
    for (std::size_t i = 0; i + 1 < exec.size(); ++i) {
        if (exec[i] != '%')
            continue;
        const char code = exec[i + 1];
        if (code == 'f' || code == 'F' || code == 'u' || code == 'U')
            return std::string{'%', code};
        // Skipping the code keeps the second "%" of "%%" from starting a new one: in "app %%f %U"
        // the "f" is plain text and the result is "%U".
        ++i; // "%%" and the other codes
    }
    return std::nullopt;
}

} // namespace

// Both the flag and a non-empty original are needed; a missing flag reads as false. A missing
// stamp does not spoil the mark but reads as 0.
std::optional<RoutedEntryMark> routedEntryMark(const fs::path& entry) {
    const auto keys = loadKeys(entry, G_KEY_FILE_NONE);
    if (!keys || !g_key_file_get_boolean(keys.get(), G_KEY_FILE_DESKTOP_GROUP, kRoutedKey, nullptr))
        return std::nullopt;
    const auto original = stringOf(keys.get(), G_KEY_FILE_DESKTOP_GROUP, kOriginalKey);
    if (!original || original->empty())
        return std::nullopt;
    return RoutedEntryMark{*original, g_key_file_get_int64(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                           kOriginalModifiedKey, nullptr)};
}

std::string routedExec(const std::string& originalExec, const fs::path& command,
                       const std::string& applicationId, const std::optional<std::string>& action,
                       bool autostart) {
    std::string exec =
        desktopExecArgument(command.string()) + " start " + desktopExecArgument(applicationId);
    if (action)
        exec += " --action " + desktopExecArgument(*action);
    if (autostart)
        exec += " --autostart";
    // What follows is the desktop's files, never an option of Meridel's.
    exec += " --";
    if (const auto code = fileFieldCode(originalExec))
        exec += " " + *code;
    return exec;
}

Result<std::string, RouteRefusal> routedEntryText(const fs::path& original,
                                                  const std::string& applicationId,
                                                  const fs::path& command, bool autostart) {
    const auto keys = loadKeys(original, static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS |
                                                                    G_KEY_FILE_KEEP_TRANSLATIONS));
    if (!keys)
        return RouteRefusal{RouteRefusal::Kind::originalUnreadable, original.string()};
    GKeyFile* file = keys.get();
    if (g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN,
                               nullptr))
        return RouteRefusal{RouteRefusal::Kind::originalHidden, original.string()};

    // Exec is read as the raw text of the file, and written back as such: its quoting and
    // escapes are the original's own.
    const auto rewrite = [&](const char* group, const std::optional<std::string>& action) {
        gchar* exec = g_key_file_get_value(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        if (!exec)
            return;
        // An action of an autostart entry is the application's action: only the entry's own
        // command is the start at login.
        const std::string line =
            routedExec(exec, command, applicationId, action, autostart && !action);
        g_free(exec);
        g_key_file_set_value(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, line.c_str());
    };
    rewrite(G_KEY_FILE_DESKTOP_GROUP, std::nullopt);
    gsize count = 0;
    gchar** groups = g_key_file_get_groups(file, &count);
    for (gsize i = 0; i < count; ++i) {
        const std::string_view group(groups[i]);
        if (group.starts_with(kActionPrefix))
            rewrite(groups[i], std::string(group.substr(std::string_view(kActionPrefix).size())));
    }
    g_strfreev(groups);

    const char* desktop = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_boolean(file, desktop, G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE, FALSE);
    g_key_file_set_string(file, desktop, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, command.c_str());
    g_key_file_set_boolean(file, desktop, kRoutedKey, TRUE);
    g_key_file_set_string(file, desktop, kOriginalKey, original.c_str());
    g_key_file_set_int64(file, desktop, kOriginalModifiedKey, modificationTime(original));
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return text;
}

Status<RouteRefusal> writeRoutedEntry(const fs::path& original, const std::string& applicationId,
                                      const fs::path& target, const fs::path& command,
                                      bool autostart) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error)) && !routedEntryMark(target))
        return RouteRefusal{RouteRefusal::Kind::usersOwnEntry, target.string()};
    auto text = routedEntryText(original, applicationId, command, autostart);
    if (!text)
        return std::move(text).error();
    fs::create_directories(target.parent_path(), error);
    if (error)
        return RouteRefusal{RouteRefusal::Kind::notWritten, error.message()};
    if (auto written = writeFileAtomically(target, text.value()); !written)
        return RouteRefusal{RouteRefusal::Kind::notWritten,
                            describeSystemError(written.error().code)};
    return Success{};
}

std::int64_t modificationTime(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
           status.st_mtim.tv_nsec;
}

std::vector<fs::path> systemBusServiceFolders() {
    std::vector<fs::path> folders;
    for (const auto& folder : systemDataFolders())
        folders.push_back(folder / "dbus-1" / "services");
    return folders;
}

std::optional<fs::path> systemBusService(const std::string& name,
                                         const std::vector<fs::path>& folders) {
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str()))
        return std::nullopt;
    for (const auto& folder : folders) {
        const fs::path file = folder / (name + ".service");
        if (const auto keys = loadKeys(file, G_KEY_FILE_NONE, kServiceGroup);
            keys && stringOf(keys.get(), kServiceGroup, "Name") == name)
            return file;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> busServiceCommand(const fs::path& service) {
    const auto keys = loadKeys(service, G_KEY_FILE_NONE, kServiceGroup);
    const auto exec = keys ? stringOf(keys.get(), kServiceGroup, "Exec") : std::nullopt;
    if (!exec)
        return std::nullopt;
    gint count = 0;
    gchar** words = nullptr;
    if (!g_shell_parse_argv(exec->c_str(), &count, &words, nullptr) || count == 0) {
        g_strfreev(words);
        return std::nullopt;
    }
    std::vector<std::string> command(words, words + count);
    g_strfreev(words);
    return command;
}

std::optional<std::string> routedServiceText(const fs::path& service,
                                             const std::string& applicationId,
                                             const fs::path& command) {
    const auto keys = loadKeys(service, G_KEY_FILE_KEEP_COMMENTS, kServiceGroup);
    const auto name = keys ? stringOf(keys.get(), kServiceGroup, "Name") : std::nullopt;
    if (!name)
        return std::nullopt;
    const std::string exec = desktopExecArgument(command.string()) + " start " +
                             desktopExecArgument(applicationId) + " --bus-service " +
                             desktopExecArgument(*name) + " --";
    g_key_file_set_string(keys.get(), kServiceGroup, "Exec", exec.c_str());
    // The bus runs the command itself, never a systemd unit that would bypass it.
    g_key_file_remove_key(keys.get(), kServiceGroup, "SystemdService", nullptr);
    g_key_file_set_boolean(keys.get(), kServiceGroup, kRoutedKey, TRUE);
    g_key_file_set_string(keys.get(), kServiceGroup, kOriginalKey, service.c_str());
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return text;
}

std::optional<fs::path> routedServiceOriginal(const fs::path& file) {
    const auto keys = loadKeys(file, G_KEY_FILE_NONE, kServiceGroup);
    if (!keys || !g_key_file_get_boolean(keys.get(), kServiceGroup, kRoutedKey, nullptr))
        return std::nullopt;
    const auto original = stringOf(keys.get(), kServiceGroup, kOriginalKey);
    return original && !original->empty() ? std::optional<fs::path>(*original) : std::nullopt;
}

// True means that no routed entry is left at the target: a missing file or an entry without the
// mark gives true and is not touched.
bool removeRoutedEntry(const fs::path& target) {
    if (!routedEntryMark(target))
        return true;
    std::error_code error;
    fs::remove(target, error);
    // The answer comes from looking again, not from the error of remove, so a file that someone
    // else deleted meanwhile still counts as removed.
    return !fs::exists(fs::symlink_status(target, error));
}

} // namespace meridel::linux_platform
