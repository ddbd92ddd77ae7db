#pragma once

// A /proc of fixture processes, for the rules that tell whose a process is: one folder per
// process with stat, cmdline, the exe link, cgroup and environ, as the kernel shows them. Shared
// by the tests of the process table, the instance tree and the learned programs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "TemporaryFolder.h"
#include "processes/ProcFs.h"

namespace meridel::testing {

struct FakeProcess {
    pid_t pid = 0;
    pid_t parent = 1;
    // What /proc/PID/exe leads to (a file that need not exist, unless its identity matters).
    std::string program;
    std::vector<std::string> arguments = {};
    // The command name (stat's field 2).
    std::string name = "x";
    std::string cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n";
    // NAME=value words, separated by NULs; the last one's NUL is added when written.
    std::string environment = "HOME=/home/lin";
    // Start time in clock ticks after boot; 0: 100 + the id, the same at every write.
    std::uint64_t startTicks = 0;
    char state = 'S';
    // The kernel's flags word (0x40: forked, exec not made yet).
    std::uint32_t flags = 0;
};

class FakeProc {
public:
    // Writes the process, or writes it again (a new parent, an exec), in full.
    void write(const FakeProcess& process) const {
        const auto folder = "proc/" + std::to_string(process.pid);
        const auto ticks =
            process.startTicks ? process.startTicks : 100 + static_cast<std::uint64_t>(process.pid);
        root_.write(folder + "/stat", std::to_string(process.pid) + " (" + process.name + ") " +
                                          process.state + " " + std::to_string(process.parent) +
                                          " 0 0 0 0 " + std::to_string(process.flags) +
                                          " 0 0 0 0 0 0 0 0 0 0 0 0 " + std::to_string(ticks) +
                                          " 0 0");
        std::string commandLine;
        for (const auto& argument : process.arguments)
            commandLine += argument + '\0';
        root_.write(folder + "/cmdline", commandLine);
        root_.write(folder + "/cgroup", process.cgroup);
        root_.write(folder + "/environ", process.environment + '\0');
        std::error_code ignored;
        std::filesystem::remove(root_ / folder / "exe", ignored);
        std::filesystem::create_symlink(process.program, root_ / folder / "exe");
    }
    void write(const std::vector<FakeProcess>& processes) const {
        for (const auto& process : processes)
            write(process);
    }
    // The process ends and is reaped.
    void remove(pid_t pid) const {
        std::filesystem::remove_all(root_ / ("proc/" + std::to_string(pid)));
    }
    linux_platform::ProcFs procFs() const { return linux_platform::ProcFs(root_ / "proc"); }
    // Where fixture files besides /proc may go.
    const TemporaryFolder& folder() const { return root_; }

private:
    TemporaryFolder root_;
};

} // namespace meridel::testing
