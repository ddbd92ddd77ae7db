#pragma once

// Where the programs Meridel starts write their standard output and error: the systemd journal
// where journald runs, each program under its application's identifier, as the desktop's own
// launchers do; otherwise a log file per application in Meridel's state folder, kept below a
// size limit.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "UniqueFd.h"
#include "services/RunningApplication.h"

namespace meridel::linux_platform {

// The descriptors a started program gets as its standard output and error, and where they lead.
struct OpenedOutput {
    UniqueFd output;
    UniqueFd error;
    ProgramOutput where;
};

class ProgramLogs {
public:
    struct Options {
        // The log files' folder; none: no log files.
        std::optional<std::filesystem::path> folder = std::nullopt;
        // The size past which a log file's content moves to "<name>.old" and the file starts
        // anew (its older content there is replaced).
        std::uintmax_t limit = 1024 * 1024;
        // Whether the journal is tried first.
        bool journal = false;
    };
    // The user's: the journal, else files in $XDG_STATE_HOME/Meridel/logs.
    static Options forUser();

    explicit ProgramLogs(Options options) : options_(std::move(options)) {}

    // The output for a start of the application `identifier`: a stream into the journal, or
    // else its log file (opened for appending, after a trim). None when neither can be opened:
    // the program then writes where Meridel does.
    std::optional<OpenedOutput> open(std::string_view identifier);
    // Trims every log file opened so far that grew past the limit (while their programs still
    // write into them: they append, so they go on at the file's new start).
    void trim();

    // The log file's name for an identifier: only letters, digits, '-', '_' and '.' are kept,
    // never a leading '.', so that no identifier leads out of the folder.
    static std::string fileName(std::string_view identifier);

private:
    std::optional<OpenedOutput> openJournal(std::string_view identifier) const;
    std::optional<OpenedOutput> openFile(std::string_view identifier);
    void trim(const std::filesystem::path& file) const;

    Options options_;
    std::mutex mutex_;
    std::set<std::filesystem::path> opened_;
};

} // namespace meridel::linux_platform
