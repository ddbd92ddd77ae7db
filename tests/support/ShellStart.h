#pragma once

#include <filesystem>
#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace meridel::testing {

// Starts a program through /bin/sh as a terminal would, outside Meridel's launcher: the shell's
// process execs the program, so one process runs first the shell, then the program.
inline pid_t startFromShell(const std::filesystem::path& executable) {
    const std::string command = "exec \"$0\"";
    const std::string program = executable.string();
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>(command.c_str()), const_cast<char*>(program.c_str()),
                    nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return 0;
    return pid;
}

} // namespace meridel::testing
