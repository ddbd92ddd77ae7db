/*
 * Turns the start at login on and off by writing, hiding or removing one desktop entry in the
 * user's autostart folder, and reports whether it is on. The files are the whole state: nothing is
 * remembered between calls, so changes made by a desktop's own settings are seen at the next
 * isEnabled. The user's entry overrides a system one of the same name, and this decides both which
 * file isEnabled reads and whether disable deletes the user's file or writes a hidden one. enable
 * and disable share writeEntry, which turns failures into texts for the user.
 */
#include "entries/AutostartEntry.h"

#include "PlatformTexts.h"

#include <memory>

#include <glib.h>

#include "base/SystemError.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// Writes the user's entry, making its folder if needed.
Status<std::string> writeEntry(const fs::path& file, const std::string& contents) {
    std::error_code error;
    // A folder that already exists is no error here, so the first and later writes take the same
    // path.
    fs::create_directories(file.parent_path(), error);
    if (error)
        return texts::autostartFolderNotCreated(error.message());
    if (auto written = writeFileAtomically(file, contents); !written)
        return texts::autostartNotWritten(describeSystemError(written.error().code));
    return Success{};
}

} // namespace

std::optional<fs::path> AutostartEntry::location() {
    const auto config = userConfigFolder();
    if (!config)
        return std::nullopt;
    return *config / "autostart" / "com.meridel.Meridel.desktop";
}

std::optional<fs::path> AutostartEntry::systemLocation() {
    for (const fs::path& folder : searchFolders("XDG_CONFIG_DIRS", "/etc/xdg")) {
        fs::path entry = folder / "autostart" / "com.meridel.Meridel.desktop";
        std::error_code error;
        // A folder that is missing or unreadable counts as having no entry, and the search goes on
        // to the next one.
        if (fs::is_regular_file(entry, error))
            return entry;
    }
    return std::nullopt;
}

bool AutostartEntry::isEnabled() {
    auto file = location();
    std::error_code error;
    // The system's entry is consulted when the user's is not there. A user entry that exists but
    // says Hidden, or cannot be loaded, still decides the answer and is not passed over.
    if (!file || !fs::exists(*file, error))
        file = systemLocation();
    if (!file)
        return false;
    std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> keys(g_key_file_new(),
                                                                &g_key_file_unref);
    if (!g_key_file_load_from_file(keys.get(), file->c_str(), G_KEY_FILE_NONE, nullptr))
        return false;
    // Reads a boolean with a default. GLib returns FALSE both for a stored false and for a missing
    // or malformed key; the GError tells them apart, and it is owned here and must be freed.
    const auto flag = [&](const char* key, bool fallback) {
        GError* error = nullptr;
        const gboolean value =
            g_key_file_get_boolean(keys.get(), G_KEY_FILE_DESKTOP_GROUP, key, &error);
        if (error) {
            g_error_free(error);
            return fallback;
        }
        return value == TRUE;
    };
    // The defaults differ on purpose: an entry with neither key is neither hidden nor disabled, so
    // it counts as enabled.
    if (flag("Hidden", false) || !flag("X-GNOME-Autostart-enabled", true))
        return false;
    // An entry whose TryExec program is gone starts nothing: the package's entry stays behind
    // as a configuration file when the package is removed but not purged.
    if (gchar* tryExec =
            g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, "TryExec", nullptr)) {
        // Both strings are allocated by GLib and belong to the caller; the owners release them on
        // the early return as well.
        const std::unique_ptr<gchar, decltype(&g_free)> owned(tryExec, &g_free);
        // Accepts an absolute path as well as a bare name searched in PATH, and returns null when
        // no executable is there.
        const std::unique_ptr<gchar, decltype(&g_free)> found(g_find_program_in_path(tryExec),
                                                              &g_free);
        if (!found)
            return false;
    }
    return true;
}

namespace {

// A value of a desktop entry's string key, escaped as the format asks: a backslash doubled, a
// leading space as \s (control characters are refused before).
std::string desktopStringValue(const std::string& value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            escaped += "\\\\";
        else if (i == 0 && value[i] == ' ')
            escaped += "\\s";
        else
            escaped += value[i];
    }
    return escaped;
}

} // namespace

Status<std::string> AutostartEntry::enable(const fs::path& program) {
    const auto file = location();
    if (!file)
        return std::string(texts::kNoConfigurationFolder);
    const std::string path = program.string();
    // A line break in the path would end the value and let the rest be read as further keys. The
    // cast keeps UTF-8 bytes, negative where char is signed, from being taken for control
    // characters.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20)
            return std::string(texts::kProgramPathWithControlCharacters);
    // The path is written twice under different rules: TryExec is a plain string value, while Exec
    // is a command line and needs argument quoting, with kArgument added as a separate word.
    // TryExec is also what makes isEnabled answer false once the program is gone.
    return writeEntry(*file, "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Meridel\n"
                             "Comment=" +
                                 std::string(texts::kAutostartComment) +
                                 "\n"
                                 "TryExec=" +
                                 desktopStringValue(path) +
                                 "\n"
                                 "Exec=" +
                                 quotedDesktopExecArgument(path) + " " + kArgument +
                                 "\n"
                                 "Icon=com.meridel.Meridel\n"
                                 "Terminal=false\n"
                                 "NoDisplay=true\n"
                                 "X-GNOME-Autostart-enabled=true\n");
}

Status<std::string> AutostartEntry::disable() {
    const auto file = location();
    if (!file)
        return Success{};
    // Deleting the user's file would bring the system's entry back into effect and keep the start
    // on, so a file of the same name with Hidden=true is written over it instead.
    if (systemLocation())
        return writeEntry(*file, "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Meridel\n"
                                 "Exec=meridel " +
                                     std::string(kArgument) +
                                     "\n"
                                     "Hidden=true\n");
    std::error_code error;
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    fs::remove(*file, error);
    if (error)
        return texts::autostartNotRemoved(error.message());
    return Success{};
}

} // namespace meridel::linux_platform
