#include "entries/InstalledApplications.h"
#include "entries/RoutedEntry.h"

#include "PlatformTexts.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "base/SystemError.h"
#include "entries/ApplicationPrograms.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "records/ApplicationBundle.h"
#include "records/BundleChecks.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// Holds the program's path apart from Exec, so it can be compared without undoing command quoting.
constexpr const char* kProgramKey = "X-Meridel-Program";

// Every *.desktop file below `applications`, sub-folders included, in a stable order.
std::vector<fs::path> entryFiles(const fs::path& applications) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             applications, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".desktop" && it->is_regular_file(error))
            files.push_back(it->path());
    }
    // Directory order is unspecified, and two files can share an ID: a/b.desktop and a-b.desktop
    // are both "a-b". Sorting makes the same one come first on each run.
    std::sort(files.begin(), files.end());
    return files;
}

bool contains(const std::vector<fs::path>& folders, const fs::path& folder) {
    // Just the folder looked for is normalized here, so the list must hold normalized paths
    // already.
    return std::find(folders.begin(), folders.end(), folder.lexically_normal()) != folders.end();
}

// A value for a desktop entry's string key: one line, backslashes escaped.
std::string entryString(const std::string& text) {
    // Line breaks are not handled here; writeProgramEntry refuses a path that holds one before it
    // gets this far.
    std::string escaped;
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

// The entry file name for a program: its name without the AppImage ending, reduced to
// characters that are safe in a desktop file ID.
std::string displayNameOf(const fs::path& program) {
    // Other characters stay as they are, since this also becomes the entry's Name: "My
    // Tool.AppImage" gives "My Tool". A file called just ".AppImage" keeps its name.
    std::string name = program.filename().string();
    for (const char* ending : {".AppImage", ".appimage"})
        if (name.size() > std::string(ending).size() && name.ends_with(ending))
            name.resize(name.size() - std::string(ending).size());
    return name;
}

std::string entryStem(const fs::path& program) {
    std::string stem = displayNameOf(program);
    // "My Tool" becomes "My-Tool". The cast is needed because isalnum is undefined for negative
    // char values, which the bytes of UTF-8 text can be.
    for (char& c : stem)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            c = '-';
    // A leading dot would make the entry a hidden file, so ".tool" becomes "program.tool".
    if (stem.empty() || stem.front() == '.')
        stem.insert(0, "program");
    return stem;
}

} // namespace

InstalledApplicationFolders InstalledApplicationFolders::standard() {
    InstalledApplicationFolders folders;
    folders.userData = userDataFolder().value_or(fs::path());
    folders.systemData = systemDataFolders();
    if (!folders.userData.empty())
        folders.flatpakData.push_back(folders.userData / "flatpak/exports/share");
    folders.flatpakData.emplace_back("/var/lib/flatpak/exports/share");
    folders.snapData.emplace_back("/var/lib/snapd/desktop");
    folders.bundleFolders = defaultApplicationFolders();
    return folders;
}

const char* sourceLabel(ApplicationSource source) {
    switch (source) {
    case ApplicationSource::user:
        return texts::kUserSource.c_str();
    case ApplicationSource::system:
        return texts::kSystemSource.c_str();
    case ApplicationSource::flatpak:
        return "Flatpak";
    case ApplicationSource::snap:
        return "Snap";
    case ApplicationSource::bundle:
        return ".app";
    }
    return texts::kSystemSource.c_str();
}

std::vector<InstalledApplication>
installedApplications(const InstalledApplicationFolders& folders) {
    // The folders in the order the desktop reads them; Flatpak's and Snap's exports are usually
    // among the system's already, and count once, where they first appear.
    std::vector<std::pair<fs::path, ApplicationSource>> sources;
    std::vector<fs::path> seen;
    const auto add = [&](const fs::path& folder, ApplicationSource source) {
        if (folder.empty() || contains(seen, folder))
            return;
        seen.push_back(folder.lexically_normal());
        sources.emplace_back(folder.lexically_normal(), source);
    };
    const auto kindOf = [&](const fs::path& folder, ApplicationSource otherwise) {
        if (contains(folders.flatpakData, folder))
            return ApplicationSource::flatpak;
        if (contains(folders.snapData, folder))
            return ApplicationSource::snap;
        return otherwise;
    };
    add(folders.userData, ApplicationSource::user);
    for (const auto& folder : folders.systemData)
        add(folder, kindOf(folder, ApplicationSource::system));
    for (const auto& folder : folders.flatpakData)
        add(folder, ApplicationSource::flatpak);
    for (const auto& folder : folders.snapData)
        add(folder, ApplicationSource::snap);

    // Meridel itself, from the package or the user's install, cannot be managed by itself.
    const auto isOwn = [&](const std::string& identifier) {
        return folders.ownIdentifier && identifier == *folders.ownIdentifier;
    };
    std::vector<InstalledApplication> applications;
    std::set<std::string> identifiers;
    for (const auto& [folder, source] : sources) {
        for (const auto& file : entryFiles(folder / "applications")) {
            // The first folder that has an ID decides, also when its entry is hidden.
            const std::string identifier = desktopFileIdentifier(file, {folder});
            // An entry Meridel wrote in an application's place is not the application: the
            // entry below it, which it stands for, is listed.
            if (source == ApplicationSource::user && routedEntryMark(file))
                continue;
            if (!identifiers.insert(identifier).second || isOwn(identifier))
                continue;
            const auto read = readDesktopEntry(file, seen);
            if (!read || read.value().noDisplay)
                continue;
            DesktopEntry entry = read.value();
            ApplicationSource kind = source;
            if (entry.flatpakId)
                kind = ApplicationSource::flatpak;
            else if (entry.snapName)
                kind = ApplicationSource::snap;
            applications.push_back({std::move(entry.path), identifier, std::move(entry.name),
                                    std::move(entry.genericName), std::move(entry.keywords),
                                    std::move(entry.icon), kind});
        }
    }
    for (const auto& bundle : installedBundles(folders.bundleFolders)) {
        const auto opened = ApplicationBundle::open(bundle);
        const auto identifier = opened ? opened->bundleIdentifier() : std::nullopt;
        if (!identifier || identifier->empty() || isOwn(*identifier))
            continue;
        applications.push_back({fs::path(standardizedPath(bundle)),
                                *identifier,
                                displayName(*opened, bundle),
                                "",
                                {},
                                "",
                                ApplicationSource::bundle});
    }
    return applications;
}

bool isAddableProgram(const fs::path& file) {
    struct stat status {};
    // stat follows symbolic links, so a link to a program counts. The regular file test is needed
    // because a folder can pass the X_OK check too.
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(file.c_str(), X_OK) == 0;
}

std::optional<fs::path> programOfWrittenEntry(const fs::path& entry) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> keys(g_key_file_new(),
                                                                &g_key_file_unref);
    if (!g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    gchar* value =
        g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, kProgramKey, nullptr);
    if (!value)
        return std::nullopt;
    // g_key_file_get_string undoes the backslash escaping of entryString, so this is the path as
    // writeProgramEntry had it.
    fs::path program(value);
    g_free(value);
    return program;
}

Result<fs::path, std::string> writeProgramEntry(const fs::path& program,
                                                const fs::path& entryFolder) {
    if (!program.is_absolute())
        return std::string(texts::kProgramPathNotAbsolute);
    // Normalized so that /opt/./tool and /opt/tool lead to the same entry.
    const std::string path = program.lexically_normal().string();
    // A line break or other control character cannot stand in a desktop entry's line.
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return std::string(texts::kProgramPathWithControlCharacters);
    if (!isAddableProgram(program))
        return std::string(texts::kNotAProgram);

    std::error_code error;
    fs::create_directories(entryFolder, error);
    if (error)
        return texts::entryFolderNotCreated(error.message());

    const std::string stem = entryStem(program);
    // Tries tool.desktop, tool-2.desktop and so on up to tool-999.desktop. A name taken by an
    // entry for something else is passed over; an entry that already records this program is
    // returned unchanged.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        // The "/" binds tighter than "+=", so the ending is appended to the joined path. Unlike
        // replace_extension, this keeps the whole of a stem such as "tool-1.2".
        const fs::path entry =
            entryFolder / (attempt == 1 ? stem : stem + "-" + std::to_string(attempt)) +=
            ".desktop";
        if (fs::exists(entry, error)) {
            if (programOfWrittenEntry(entry) == fs::path(path))
                return entry;
            continue;
        }
        // quotedDesktopExecArgument already escapes for the entry's string rules, so Exec does not
        // go through entryString as the other two values do. For /opt/a\b the program key holds
        // /opt/a\\b and Exec holds "/opt/a\\\\b". NoDisplay keeps the entry out of menus and out
        // of installedApplications.
        const std::string contents = "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=" +
                                     entryString(displayNameOf(program)) +
                                     "\n"
                                     "Exec=" +
                                     quotedDesktopExecArgument(path) +
                                     "\n"
                                     "NoDisplay=true\n" +
                                     kProgramKey + "=" + entryString(path) + "\n";
        if (auto written = writeFileAtomically(entry, contents); !written)
            return texts::entryNotWritten(describeSystemError(written.error().code));
        return entry;
    }
    return std::string(texts::kNoFreeEntryName);
}

} // namespace meridel::linux_platform
