#pragma once

#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

extern char** environ;

namespace meridel::testing {

// Starts a program through /bin/sh as a terminal would, outside Meridel's launcher: the shell's
// process execs the program, so one process runs first the shell, then the program. With a
// working folder, the shell changes to it first.
inline pid_t startFromShell(const std::filesystem::path& executable,
                            std::vector<std::string> arguments = {},
                            const std::filesystem::path& workingFolder = {}) {
    std::string command =
        workingFolder.empty() ? "exec \"$0\" \"$@\"" : "cd \"$1\" && shift && exec \"$0\" \"$@\"";
    std::string program = executable.string();
    std::string folder = workingFolder.string();
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(),
                            program.data()};
    if (!workingFolder.empty())
        argv.push_back(folder.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

} // namespace meridel::testing
