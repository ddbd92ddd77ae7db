/*
 * Finds the user's base folders from environment variables, with the password database as the last
 * source for the home folder. The data, configuration and state folders all go through xdgFolder,
 * which asks userHomeFolder only when its own variable is unset or not absolute. Folders are
 * neither created nor checked for existence.
 */
#include "storage/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace meridel {

namespace {} // namespace

std::optional<std::filesystem::path> userHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A zero return with a null result means the user has no entry, so both are tested. pw_dir
    // points into `buffer`, so the path is built before that goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

namespace {

// The XDG base directory rule: an absolute value of `variable`, else `fallback` under home.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    if (auto home = userHomeFolder())
        return *home / fallback;
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> userDataFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> userConfigFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> userStateFolder() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

} // namespace meridel
