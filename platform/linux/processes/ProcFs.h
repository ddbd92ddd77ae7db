#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace meridel::linux_platform {

// The fields of /proc/PID/stat that Meridel reads.
struct ProcessStat {
    // Field 2: the command name, at most 15 bytes (for a script run through its "#!" line, the
    // script's file name rather than the interpreter's).
    std::string name;
    char state = '?';
    pid_t parent = 0;
    // Field 22: start time in clock ticks after boot.
    std::uint64_t startTicks = 0;
    // Field 9: the kernel's flags word of the process.
    std::uint32_t flags = 0;
    // Fields 5 to 8: its process group and session, its controlling terminal (0 for none) and
    // the process group in that terminal's foreground (-1 for none).
    pid_t processGroup = 0;
    pid_t session = 0;
    std::int32_t terminal = 0;
    pid_t terminalForeground = -1;

    bool isZombie() const { return state == 'Z' || state == 'X' || state == 'x'; }
    // A forked process that has not finished an exec yet (the kernel's PF_FORKNOEXEC). While
    // the flag is set the process may still run its parent's image, so /proc/PID/exe names the
    // parent's program; the kernel clears it only after the new program is in place.
    bool hasNotExecuted() const { return (flags & 0x40u) != 0; }
};

// Parses the text of /proc/PID/stat. The command name (field 2) may hold spaces, parentheses and
// newlines, so the fields are read after the last ')'.
std::optional<ProcessStat> parseProcessStat(std::string_view text);

// What one process looks like from /proc.
struct ProcessInfo {
    pid_t pid = 0;
    uid_t uid = 0;
    ProcessStat stat;
    // The program file (/proc/PID/exe) and its identity; absent for kernel threads and others'
    // processes.
    std::optional<std::filesystem::path> executable;
    dev_t executableDevice = 0;
    ino_t executableInode = 0;
    std::vector<std::string> arguments;
};

// A reader of a proc file system mounted at `root` ("/proc" normally; tests pass a fixture tree).
class ProcFs {
public:
    explicit ProcFs(std::filesystem::path root = "/proc") : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The numeric entries of the root folder, in the folder's order.
    std::vector<pid_t> processIds() const;
    // The id last given to a new process (the last field of loadavg): the same as long as no
    // process or thread was created. None when it cannot be read.
    std::optional<pid_t> newestProcessId() const;
    std::optional<ProcessStat> stat(pid_t pid) const;
    // The owner of the process (the owner of its folder).
    std::optional<uid_t> owner(pid_t pid) const;
    // The whole record; nullopt when the process vanished or cannot be read.
    // `owner`, when the caller has just read it, is not read again.
    std::optional<ProcessInfo> read(pid_t pid, bool withArguments = true,
                                    std::optional<uid_t> owner = std::nullopt) const;
    // Device and inode of the process's program (/proc/PID/exe); none for kernel threads,
    // others' processes and those gone.
    std::optional<std::pair<dev_t, ino_t>> executableIdentity(pid_t pid) const;
    // The folder the process works in (/proc/PID/cwd); none when it cannot be read.
    std::optional<std::filesystem::path> workingFolder(pid_t pid) const;
    // The command line's arguments (/proc/PID/cmdline).
    std::vector<std::string> arguments(pid_t pid) const;
    // The value of one variable of the environment the process started its program with
    // (/proc/PID/environ), or none.
    std::optional<std::string> environmentValue(pid_t pid, std::string_view name) const;
    // Several variables from one read of that environment, so that they all come from the same
    // program even while the process is between two execs. Nullopt when the environment cannot
    // be read or is empty (the kernel shows no environment in the middle of an exec); otherwise
    // the variables among `names` that are set.
    std::optional<std::map<std::string, std::string>>
    environmentValues(pid_t pid, std::initializer_list<std::string_view> names) const;
    // The Flatpak application whose sandbox the process runs in: "name" of the [Application]
    // group of /.flatpak-info as the process sees its root. None outside Flatpak's sandboxes.
    std::optional<std::string> flatpakApplication(pid_t pid) const;
    // What the process's descriptor `fd` refers to, as /proc/PID/fd/N names it ("/dev/pts/3",
    // "pipe:[1234]", a file's path); none when it is not open or cannot be read.
    std::optional<std::string> descriptorTarget(pid_t pid, int fd) const;
    // The descriptors of the process whose target is `target`, with whether each is open for
    // reading.
    std::vector<std::pair<int, bool>> descriptorsOf(pid_t pid, std::string_view target) const;
    // Where in the kernel the process sleeps (/proc/PID/wchan): "do_wait" while it waits for a
    // child to end; none when it runs or cannot be read.
    std::optional<std::string> waitChannel(pid_t pid) const;
    // Whether any thread of the process waits for a child to end ("do_wait" in
    // /proc/PID/task/TID/wchan): a program may wait for what it started on a thread of its own.
    bool waitsForAChild(pid_t pid) const;
    // The text of /proc/PID/cgroup: the control groups the process is in; none when unreadable.
    std::optional<std::string> controlGroups(pid_t pid) const;
    // The children of every thread of `pid` (/proc/PID/task/*/children): the process's own
    // children, those re-parented to it as a subreaper included.
    std::vector<pid_t> taskChildren(pid_t pid) const;
    // The processes whose parent is `pid`.
    std::vector<pid_t> children(pid_t pid) const;

private:
    std::filesystem::path root_;
};

} // namespace meridel::linux_platform
