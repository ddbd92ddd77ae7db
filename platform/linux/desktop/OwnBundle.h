#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace meridel::linux_platform {

// The variable through which the dynamic loader inserts a library into the programs it starts.
inline constexpr const char* kLibraryInsertionVariable = "LD_PRELOAD";

// The link to the program file this process runs.
inline constexpr const char* kOwnProgramLink = "/proc/self/exe";

// The program file this process runs; none when the link cannot be read.
std::optional<std::filesystem::path> ownProgram();

// Which of Meridel's own programs the program file (its device and inode) is: Meridel's program
// or its command line (what routed entries run), from the bundle this process runs from, or one
// named by `addOwnProgram`; none for any other file.
enum class OwnProgram { none, program, commandLine };
OwnProgram ownProgramOf(dev_t device, ino_t inode);
// Counts `program` as one of Meridel's too (a copy elsewhere, as tests make), and no more.
void addOwnProgram(const std::filesystem::path& program, OwnProgram kind);
void forgetOwnProgram(const std::filesystem::path& program);

// The compatibility library in the bundle the program runs from: Contents/Frameworks beside the
// program's Contents/MacOS. Whether the file is there and usable is checked at each launch that
// needs it, not here. None when the program cannot be found.
std::optional<std::filesystem::path> bundledCompatibilityLibrary();

// The bundle identifier of the *.app bundle the running program lives in (found from
// /proc/self/exe); nullopt when the program runs outside a bundle.
std::optional<std::string> ownBundleIdentifier();

} // namespace meridel::linux_platform
