#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/Result.h"
#include "storage/FileIO.h"

namespace meridel::linux_platform {

// Meridel's environment with `additions` put in (replacing variables of the same name), as
// NAME=value entries. What the desktop's launcher told Meridel of its own start
// (GIO_LAUNCHED_DESKTOP_FILE and …_PID) is left out: it describes no program Meridel starts.
std::vector<std::string>
mergedEnvironment(char** environment,
                  const std::optional<std::map<std::string, std::string>>& additions);

// What a started program gets as its standard output and error; -1 leaves Meridel's own.
struct OutputStreams {
    int output = -1;
    int error = -1;
};

// Starts `executable` directly (never through a shell) in a session of its own, so that it
// outlives Meridel, with standard input from /dev/null, the signal mask and dispositions reset,
// and `workingFolder` (when it is a folder) or else the user's home folder as its working
// folder, and `streams` as its standard output and error. Returns the new process id, or the error
// number with which the program could not be started (ENOENT, EACCES, ENOEXEC …).
Result<pid_t, OsError>
spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment,
              const std::optional<std::filesystem::path>& workingFolder = std::nullopt,
              OutputStreams streams = {});

} // namespace meridel::linux_platform
