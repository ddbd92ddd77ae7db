#include "desktop/ProgramLogs.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include "desktop/PrivateFiles.h"
#include "storage/FileIO.h"
#include "storage/UserFolders.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

ProgramLogs::Options ProgramLogs::forUser() {
    Options options;
    options.journal = true;
    if (const auto state = userStateFolder())
        options.folder = *state / "Meridel" / "logs";
    return options;
}

std::string ProgramLogs::fileName(std::string_view identifier) {
    std::string name;
    for (const char c : identifier) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name + ".log";
}

std::optional<OpenedOutput> ProgramLogs::open(std::string_view identifier) {
    if (options_.journal)
        if (auto journal = openJournal(identifier))
            return journal;
    return openFile(identifier);
}

std::optional<OpenedOutput> ProgramLogs::openJournal(std::string_view identifier) const {
    // Each stream is one connection to journald; what the program writes to its error output
    // is kept as warnings.
    const std::string name(identifier);
    UniqueFd output(::sd_journal_stream_fd(name.c_str(), LOG_INFO, 0));
    if (!output)
        return std::nullopt;
    UniqueFd error(::sd_journal_stream_fd(name.c_str(), LOG_WARNING, 0));
    if (!error)
        return std::nullopt;
    return OpenedOutput{std::move(output), std::move(error),
                        ProgramOutput{ProgramOutput::Kind::journal, name}};
}

std::optional<OpenedOutput> ProgramLogs::openFile(std::string_view identifier) {
    if (!options_.folder || preparePrivateFolder(*options_.folder))
        return std::nullopt;
    const fs::path file = *options_.folder / fileName(identifier);
    trim(file);
    UniqueFd output(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status {};
    if (!output || ::fstat(output.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    UniqueFd error(::fcntl(output.get(), F_DUPFD_CLOEXEC, 0));
    if (!error)
        return std::nullopt;
    // Each start begins with a line of its own, so that one run's messages can be told from
    // the last's.
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string header = "-- " + std::string(stamp) + " " + std::string(identifier) + "\n";
    [[maybe_unused]] const auto written = ::write(output.get(), header.data(), header.size());
    {
        const std::lock_guard lock(mutex_);
        opened_.insert(file);
    }
    return OpenedOutput{std::move(output), std::move(error),
                        ProgramOutput{ProgramOutput::Kind::file, file.string()}};
}

void ProgramLogs::trim() {
    std::set<fs::path> files;
    {
        const std::lock_guard lock(mutex_);
        files = opened_;
    }
    for (const auto& file : files)
        trim(file);
}

void ProgramLogs::trim(const fs::path& file) const {
    const UniqueFd log(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!log || ::fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) <= options_.limit)
        return;
    // The newest part, up to the limit, is kept beside it; then the file starts anew. A line
    // written between the copy and the cut is lost, as with any copy-and-truncate rotation.
    const auto kept = static_cast<std::size_t>(options_.limit);
    std::string tail(kept, '\0');
    const ssize_t read = ::pread(log.get(), tail.data(), kept, status.st_size - kept);
    if (read < 0)
        return;
    tail.resize(static_cast<std::size_t>(read));
    fs::path old = file;
    old += ".old";
    if (!writeFileAtomically(old, tail))
        return;
    [[maybe_unused]] const int cut = ::ftruncate(log.get(), 0);
}

} // namespace meridel::linux_platform
