#include "Launcher.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>

#include "storage/UserFolders.h"

namespace meridel::linux_platform {

std::vector<std::string>
mergedEnvironment(char** environment,
                  const std::optional<std::map<std::string, std::string>>& additions) {
    std::vector<std::string> merged;
    for (char** entry = environment; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        const std::string name(text.substr(0, equals));
        if (additions && additions->count(name))
            continue;
        merged.emplace_back(text);
    }
    if (additions) {
        for (const auto& [name, value] : *additions)
            merged.push_back(name + "=" + value);
    }
    return merged;
}

Result<pid_t, OsError> spawnDetached(const std::filesystem::path& executable,
                                     const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment,
                                     const std::optional<std::filesystem::path>& workingFolder) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto home = userHomeFolder();
    std::error_code missing;
    const std::string folder =
        workingFolder && std::filesystem::is_directory(*workingFolder, missing)
            ? workingFolder->string()
        : home && std::filesystem::is_directory(*home, missing) ? home->string()
                                                                : "/";
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    pid_t child = 0;
    const int error =
        ::posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return OsError{error};
    return child;
}

} // namespace meridel::linux_platform
