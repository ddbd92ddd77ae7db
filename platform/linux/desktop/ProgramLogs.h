#pragma once

// Where the programs Meridel starts write their standard output and error: the systemd journal
// where journald runs, each program under its application's identifier, as the desktop's own
// launchers do; otherwise a log file per application in Meridel's state folder, kept below a
// size limit while its programs write: a thread of its own hears of every write through inotify
// and trims a file as soon as it has grown past the limit.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "UniqueFd.h"
#include "processes/WakeSignal.h"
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

    explicit ProgramLogs(Options options);
    ~ProgramLogs();
    ProgramLogs(const ProgramLogs&) = delete;
    ProgramLogs& operator=(const ProgramLogs&) = delete;

    // The output for a start of the application `identifier`: a stream into the journal, or
    // else its log file (opened for appending, after a trim). None when neither can be opened:
    // the program then writes where Meridel does.
    std::optional<OpenedOutput> open(std::string_view identifier);
    // Trims every log file opened so far that grew past the limit (while their programs still
    // write into them: they append, so they go on at the file's new start).
    void trim();

    // The name a program's output is kept under, in the journal and as a file: only letters,
    // digits, '-', '_' and '.' are kept, never a leading '.', so that no identifier leads out of
    // the folder or breaks a line of the journal's stream header.
    static std::string safeName(std::string_view identifier);
    // The log file's name for an identifier: its safe name and ".log".
    static std::string fileName(std::string_view identifier);

private:
    std::optional<OpenedOutput> openJournal(std::string_view identifier) const;
    std::optional<OpenedOutput> openFile(std::string_view identifier);
    void trim(const std::filesystem::path& file) const;
    // Watches a log file for writes, starting the keeper's thread at the first.
    void keep(const std::filesystem::path& file);
    void runKeeper();

    Options options_;
    std::mutex mutex_;
    // One trim at a time: the keeper's and one asked for at a program's start or end would
    // otherwise both cut the file, the second after new lines were written to it.
    mutable std::mutex trimMutex_;
    std::set<std::filesystem::path> opened_;
    // The keeper's: the files it watches by watch descriptor (under mutex_).
    UniqueFd inotifyFd_;
    std::map<int, std::filesystem::path> kept_;
    bool stopping_ = false;
    WakeSignal wake_{"the log keeper", "waiting for writes to the logs failed",
                     "the logs are trimmed when a program ends"};
    std::thread keeper_;
};

} // namespace meridel::linux_platform
