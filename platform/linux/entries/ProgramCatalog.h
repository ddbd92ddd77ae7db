#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace meridel::linux_platform {

// What a program is to Meridel, told by the file name it runs as: the one table of the kinds of
// programs that run other programs. Every rule that asks whether a process is a shell, a runtime,
// a wrapper or a launch intermediary asks here.
enum class ProgramRole : std::uint32_t {
    // Runs scripts and command strings (sh -c …).
    shell = 1u << 0,
    // Its first word that is no option is the script it runs; a script may be a launcher.
    scriptInterpreter = 1u << 1,
    // Runs the programs of many applications (java, node, python3, wine …): it is one of them
    // only together with the main argument that application gives it.
    sharedRuntime = 1u << 2,
    // Runs the command after its own words, changing only how it runs (env, nice, nohup …).
    transparentWrapper = 1u << 3,
    // Opens a file or a link with the application the desktop chooses (xdg-open, gio …): what it
    // starts is that application's, never the one that ran it.
    launchIntermediary = 1u << 4,
    // Starts a sandboxed or packed application (flatpak, snap, bwrap).
    packageRunner = 1u << 5,
    // Asks a program over the session bus to start or act (dbus-send, gdbus).
    busClient = 1u << 6,
    // Starts a command in the desktop's terminal.
    terminalLauncher = 1u << 7,
};

// How a transparent wrapper's own words end: the options it takes a value with (as the next
// word), how many words it reads after its options before the command (taskset's mask, chrt's
// priority), and whether it takes NAME=value words (env).
struct WrapperSyntax {
    std::set<std::string> valueOptions;
    int leadingArguments = 0;
    bool takesAssignments = false;
};

struct ProgramKind {
    std::uint32_t roles = 0;
    const WrapperSyntax* wrapper = nullptr; // for a transparent wrapper

    bool is(ProgramRole role) const { return (roles & static_cast<std::uint32_t>(role)) != 0; }
};

// The kind of the program with this file name ("python3.11", "electron25" as their families);
// no roles for any other program.
ProgramKind programKind(std::string_view fileName);
inline ProgramKind programKind(const std::filesystem::path& program) {
    return programKind(std::string_view(program.filename().native()));
}

// A program that runs other programs without being any one application's: a shell, a script
// interpreter, a transparent wrapper, a launch intermediary, a package runner, a bus client or a
// terminal launcher. Its file never identifies an application, and in an instance it is a wrapper,
// quit after the programs it runs.
bool isSharedLauncher(const std::filesystem::path& program);

// A shared runtime (see `ProgramRole::sharedRuntime`).
bool isSharedRuntime(const std::filesystem::path& program);

// Whether a process named `fileName` runs the script its first non-option word names.
bool isScriptInterpreter(std::string_view fileName);

} // namespace meridel::linux_platform
