/*
 * Finds installed application bundles and works out which program an application path stands for.
 * The search functions build on one ordered list of bundles, so that order decides which of
 * several bundles with the same identifier is found. applicationProgram takes either a bundle or a
 * desktop entry and gives no program where a desktop entry leads to a launcher that many
 * applications share.
 */
#include "ApplicationLocator.h"

#include <algorithm>
#include <set>

#include "ApplicationBundle.h"
#include "DesktopEntry.h"
#include "DesktopExec.h"
#include "UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

namespace {

// Entries of a folder, sorted by name so the search order does not depend on the file system.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // A folder that is missing or cannot be read sets the error and gives an empty list; an error
    // partway keeps the entries found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // A separate error code, so that one unreadable entry is left out without ending the loop.
        std::error_code kind;
        if (it->is_directory(kind))
            entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

std::vector<fs::path> defaultApplicationFolders() {
    std::vector<fs::path> folders;
    if (const auto home = userHomeFolder())
        folders.push_back(*home / "Applications");
    folders.emplace_back("/Applications");
    return folders;
}

std::vector<fs::path> installedBundles(const std::vector<fs::path>& folders) {
    std::vector<fs::path> bundles;
    for (const auto& folder : folders) {
        const auto entries = sortedEntries(folder);
        // Bundles directly in the folder come before those in sub-folders: Zed.app precedes
        // Games/Alpha.app.
        for (const auto& entry : entries)
            if (hasApplicationExtension(entry))
                bundles.push_back(entry);
        for (const auto& entry : entries) {
            // A bundle is a folder too, but applications inside it are not listed.
            if (hasApplicationExtension(entry))
                continue;
            for (const auto& inner : sortedEntries(entry))
                if (hasApplicationExtension(inner))
                    bundles.push_back(inner);
        }
    }
    return bundles;
}

std::optional<fs::path> locateApplication(const std::string& bundleIdentifier,
                                          const std::vector<fs::path>& folders) {
    for (const auto& bundle : installedBundles(folders)) {
        // A bundle that cannot be opened is passed over and the search goes on.
        const auto opened = ApplicationBundle::open(bundle, {});
        if (opened && opened->bundleIdentifier() == bundleIdentifier)
            return bundle;
    }
    return std::nullopt;
}

bool isDesktopEntryPath(const std::filesystem::path& application) {
    return application.extension() == ".desktop";
}

std::optional<std::filesystem::path> applicationProgram(const std::filesystem::path& application) {
    if (!isDesktopEntryPath(application)) {
        const auto opened = ApplicationBundle::open(application, {});
        return opened ? opened->executableURL() : std::nullopt;
    }
    const auto entry = readDesktopEntry(application, desktopDataFolders());
    if (!entry)
        return std::nullopt;
    // Only the first word of the expanded command matters here: it names the program to look up.
    const auto command = expandDesktopExec(entry.value().exec, {});
    const auto program = command ? findProgram(command->front(), std::nullopt) : std::nullopt;
    if (!program)
        return std::nullopt;
    std::error_code error;
    const auto resolved = std::filesystem::canonical(*program, error);
    // Both names are checked because a link can hide a launcher at either end: /snap/bin/name
    // leads to snap, while x-terminal-emulator leads to a particular terminal.
    if (error || isSharedLauncher(*program) || isSharedLauncher(resolved))
        return std::nullopt;
    return resolved;
}

bool isSharedLauncher(const std::filesystem::path& program) {
    static const std::set<std::string> kSharedLaunchers = {
        "env",        "sh",        "bash",  "dash",     "zsh",
        "flatpak",    "snap",      "perl",  "xdg-open", "gio",
        "gtk-launch", "dbus-send", "gdbus", "bwrap",    "x-terminal-emulator"};
    const std::string name = program.filename().string();
    // The prefix covers versioned names such as python3.
    return kSharedLaunchers.count(name) > 0 || name.starts_with("python");
}

} // namespace meridel::linux_platform
