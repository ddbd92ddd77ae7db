#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entries/ProgramCatalog.h"

namespace meridel::linux_platform {

// The folders where applications are installed, in search order: ~/Applications, then
// /Applications.
std::vector<std::filesystem::path> defaultApplicationFolders();

// Every *.app bundle in the folders and their direct sub-folders, in search order.
std::vector<std::filesystem::path>
installedBundles(const std::vector<std::filesystem::path>& folders);

// The first installed bundle with this identifier.
std::optional<std::filesystem::path>
locateApplication(const std::string& bundleIdentifier,
                  const std::vector<std::filesystem::path>& folders);

// Whether a managed application's path names a desktop entry rather than a bundle.
bool isDesktopEntryPath(const std::filesystem::path& application);

// The program file whose starts are the application's: a bundle's executable, or the program
// an entry's command runs (a wrapper script included). None for an entry whose command starts
// a shared launcher or interpreter (flatpak, snap, env, a shell …), whose file is every other
// application's too.
std::optional<std::filesystem::path> applicationProgram(const std::filesystem::path& application);

// An application that a shared runtime runs: the runtime's file (links resolved) and the main
// argument it is given (see `runtimeMainArgument`).
struct RuntimeStart {
    std::filesystem::path runtime;
    std::string main;
    bool operator==(const RuntimeStart&) const = default;
};

// What tells an application's processes from others'.
struct ApplicationSignals {
    // Program files whose processes are the application's: the bundle's executable, or the
    // entry's program and what its wrapper script execs into; symlinks resolved.
    std::vector<std::filesystem::path> programs;
    std::optional<std::string> flatpakId; // its processes' sandbox names it in /.flatpak-info
    std::optional<std::string> snapName;  // its processes carry SNAP_INSTANCE_NAME
    std::optional<std::filesystem::path> appImage; // its processes carry APPIMAGE
    // Started by a shared runtime: its processes are the runtime running this main argument.
    std::optional<RuntimeStart> runtimeStart;
};
ApplicationSignals applicationSignals(const std::filesystem::path& application);

// Whether a file is an AppImage: the type 1 or 2 mark ("AI" and the type) at offset 8 of its
// ELF header, or failing that, its name's ".AppImage" ending.
bool isAppImage(const std::filesystem::path& file);

// The programs a wrapper script hands its process to: the program of each "exec" command in a
// "#!" script (after exec's options; -a NAME names it otherwise), its words read as ScriptReader
// reads them with the script's assignments so far (NAME=value as a command of its own, export
// NAME=value), kept when it is an absolute path to an existing program that is not itself a
// script, a shared launcher or a shared runtime. The script is read, never run. Empty for a file
// that is not such a script.
std::vector<std::filesystem::path> scriptExecTargets(const std::filesystem::path& script);

// The command a command line runs, with the transparent wrappers before it left out, however
// many (those of the program catalogue, each with its options and leading arguments), and a
// shell's -c '<command>' (the command, an exec before it dropped). Empty when a wrapper is
// followed by nothing.
std::vector<std::string> unwrappedCommand(std::vector<std::string> command);

// What a runtime's command line (the runtime first) runs: for java the jar after "-jar", the
// module after "-m"/"--module", or the main class; for python the module after "-m"; for the
// others the first word that is no option. A file (a jar, a script, an archive) is made absolute
// against `folder` (the folder the command runs in) when one is given, and written without "."
// and ".." segments; a class or a module stays as it is. None when the command line names nothing
// to run.
std::optional<std::string> runtimeMainArgument(const std::vector<std::string>& commandLine,
                                               const std::filesystem::path& folder = {});

} // namespace meridel::linux_platform
