#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meridel::linux_platform {

// A program that a launch of an application ran, found by watching the launch (a launcher's
// detached program, what a wrapper script runs as its child), kept so that an ordinary start of
// it is known as the application's after Meridel restarts too.
struct LearnedProgram {
    std::filesystem::path application; // the desktop entry or the bundle
    std::filesystem::path program;
    // The entry's modification time when learned (nanoseconds since the epoch of the file
    // clock): what was learned of an entry that changed since is learned again.
    std::int64_t applicationModified = 0;
    bool operator==(const LearnedProgram&) const = default;
};

// Whether a program may be learned as one application's: never a shell, interpreter or shared
// runtime, nor anything in the system's command folders (/usr/bin, /bin, /usr/local/bin …),
// where the tools that every application and the user run live (sleep, ssh, git, xdg-open): an
// application's own program lives in a folder of its own (/opt/…, /usr/lib/<name>/…). Learning
// one of those would take the user's own starts of it over.
bool isLearnableProgram(const std::filesystem::path& program);

// The file Meridel keeps them in: "$XDG_STATE_HOME/Meridel/learned-programs.json", none when no
// state folder is known.
std::optional<std::filesystem::path> defaultLearnedProgramsFile();

// Reads the file. A missing file is an empty list; a file that cannot be read as one is
// reported on standard error, left as it is (never overwritten), and read as an empty list that
// is then kept in memory only. Entries naming a program that may not be learned are left out
// (and reported): the file is the user's to edit, and no entry of it may make Meridel take over
// a shell or a common tool.
struct LearnedProgramsFile {
    std::vector<LearnedProgram> programs;
    bool writable = true; // false when the file exists but is broken
};
LearnedProgramsFile readLearnedPrograms(const std::filesystem::path& file);

// Replaces the file atomically, creating its folder (private to the user); false on failure,
// which is reported on standard error.
bool writeLearnedPrograms(const std::filesystem::path& file,
                          const std::vector<LearnedProgram>& programs);

// The modification time that `applicationModified` records, or 0 when it cannot be read.
std::int64_t modificationStamp(const std::filesystem::path& application);

} // namespace meridel::linux_platform
