#include "desktop/ProgramLogs.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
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

ProgramLogs::ProgramLogs(Options options) : options_(std::move(options)) {}

ProgramLogs::~ProgramLogs() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.wake();
    if (keeper_.joinable())
        keeper_.join();
}

std::string ProgramLogs::fileName(std::string_view identifier) {
    return safeName(identifier) + ".log";
}

std::string ProgramLogs::safeName(std::string_view identifier) {
    std::string name;
    for (const char c : identifier) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        name += plain ? c : '_';
    }
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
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
    const std::string name = safeName(identifier);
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
    // Without blocking: a FIFO in the log's place would hold the caller until someone read it.
    // Only a regular file is taken.
    UniqueFd output(::open(
        file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    struct stat status {};
    if (!output || ::fstat(output.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // The program writes in the ordinary, blocking way.
    if (::fcntl(output.get(), F_SETFL, O_APPEND) != 0)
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
    keep(file);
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

void ProgramLogs::keep(const fs::path& file) {
    const std::lock_guard lock(mutex_);
    if (!inotifyFd_) {
        inotifyFd_ = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!inotifyFd_)
            return; // trimmed at each start and each end of a program only
    }
    // The same file gives back the watch it has; a file replaced since gets a new one.
    const int descriptor = ::inotify_add_watch(inotifyFd_.get(), file.c_str(),
                                               IN_MODIFY | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (descriptor < 0)
        return;
    kept_[descriptor] = file;
    if (!keeper_.joinable())
        keeper_ = std::thread([this] { runKeeper(); });
}

void ProgramLogs::runKeeper() {
    ::pthread_setname_np(::pthread_self(), "log keeper");
    for (;;) {
        std::vector<pollfd> watched{{wake_.fd(), POLLIN, 0}, {inotifyFd_.get(), POLLIN, 0}};
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        if (wake_.wait(watched, -1, 1000) != WakeSignal::Wait::ready ||
            !(watched[1].revents & POLLIN))
            continue;
        // Every write raises a notice, but the kernel merges those not read yet: a fast writer
        // wakes the keeper once per look, not once per write.
        std::set<fs::path> written;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(inotifyFd_.get(), buffer, sizeof buffer);
            if (count <= 0)
                break;
            const std::lock_guard lock(mutex_);
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto found = kept_.find(event->wd);
                if (found == kept_.end())
                    continue;
                if (event->mask & IN_IGNORED)
                    kept_.erase(found); // the file is gone
                else
                    written.insert(found->second);
            }
        }
        for (const auto& file : written)
            trim(file);
    }
}

void ProgramLogs::trim(const fs::path& file) const {
    const std::lock_guard lock(trimMutex_);
    const UniqueFd log(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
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
    // As private as the log itself.
    if (!writeFileAtomically(old, tail, 0600))
        return;
    [[maybe_unused]] const int cut = ::ftruncate(log.get(), 0);
}

} // namespace meridel::linux_platform
