#include "storage/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "storage/Uuid.h"

namespace meridel {

namespace {

namespace fs = std::filesystem;

// Closes a descriptor on scope exit unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result, which can carry a deferred write error.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void syncFolder(const fs::path& folder) {
    // Makes the rename itself durable. Failure here cannot undo the replacement and is ignored.
    FileDescriptor fd(openRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.valid())
        ::fsync(fd.get());
}

// A complete, flushed temporary file beside its target, locked for as long as this is held.
struct LockedTemporary {
    LockedTemporary(fs::path path, int descriptor) : path(std::move(path)), fd(descriptor) {}
    fs::path path;
    FileDescriptor fd;
};

// True when `path` still names the file open as `fd`.
bool namesOpenFile(const fs::path& path, int fd) {
    struct stat named {
    }, opened{};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::string temporaryPrefix(const fs::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

std::function<bool(std::string_view)> startsWith(std::string prefix) {
    return [prefix = std::move(prefix)](std::string_view name) {
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
    };
}

// Writes a complete, flushed temporary file beside `target`. The file is locked (flock) from
// just after its creation until the caller lets it go, which tells a live writer's file from
// one a killed writer left behind (see removeAbandonedTemporaries).
Result<std::unique_ptr<LockedTemporary>, OsError>
writeTemporarySibling(const fs::path& target, std::string_view contents,
                      const struct stat* keepModeOf, std::optional<mode_t> mode) {
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path path = folder / (temporaryPrefix(target) + Uuid::random().toString());
        const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode ? *mode : 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return OsError{errno};
        }
        auto temporary = std::make_unique<LockedTemporary>(std::move(path), fd);
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int failure = errno;
            ::unlink(temporary->path.c_str());
            return OsError{failure};
        }
        // A cleaner may have taken the name away in the moment before the lock: start again.
        if (!namesOpenFile(temporary->path, fd))
            continue;
        int failure = 0;
        if (mode ? ::fchmod(fd, *mode) != 0
                 : keepModeOf && ::fchmod(fd, keepModeOf->st_mode & 07777) != 0)
            failure = errno;
        if (!failure && !writeAll(fd, contents))
            failure = errno;
        if (!failure && ::fsync(fd) != 0)
            failure = errno;
        if (failure) {
            ::unlink(temporary->path.c_str());
            return OsError{failure};
        }
        return temporary;
    }
    return OsError{EEXIST};
}

} // namespace

namespace {

// Opens a file for reading into `fd`: close-on-exec, so that no program Meridel starts meanwhile
// inherits it, and without waiting (a FIFO or a device would wait for a writer); only a regular
// file. The error number, or 0.
int openRegularFile(const fs::path& path, FileDescriptor& fd, struct stat& status) {
    fd = FileDescriptor(openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return errno;
    if (::fstat(fd.get(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    return 0;
}

// Reads up to `limit` bytes (one more when `beyond` is set, to tell a longer file).
Result<std::string, OsError> readUpTo(int fd, std::size_t limit, bool beyond) {
    std::string contents;
    char buffer[65536];
    const std::size_t wanted = beyond ? limit + 1 : limit;
    while (contents.size() < wanted) {
        const ssize_t count = ::read(fd, buffer, std::min(sizeof buffer, wanted - contents.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return OsError{errno};
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

} // namespace

std::string setAsideStamp(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

Result<std::string, OsError> readFile(const fs::path& path, std::size_t limit) {
    struct stat status {};
    FileDescriptor fd(-1);
    if (const int failure = openRegularFile(path, fd, status))
        return OsError{failure};
    limit = std::min(limit, kMaximumReadSize);
    if (static_cast<std::size_t>(status.st_size) > limit)
        return OsError{EFBIG};
    auto contents = readUpTo(fd.get(), limit, true);
    if (contents && contents.value().size() > limit)
        return OsError{EFBIG};
    return contents;
}

Result<std::string, OsError> readFileStart(const fs::path& path, std::size_t count) {
    struct stat status {};
    FileDescriptor fd(-1);
    if (const int failure = openRegularFile(path, fd, status))
        return OsError{failure};
    return readUpTo(fd.get(), std::min(count, kMaximumReadSize), false);
}

Status<OsError> writeFileAtomically(const fs::path& path, std::string_view contents,
                                    std::optional<mode_t> mode) {
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return OsError{EISDIR};

    removeAbandonedTemporaries(path.parent_path(), startsWith(temporaryPrefix(path)));
    auto temporary = writeTemporarySibling(path, contents, exists ? &existing : nullptr, mode);
    if (!temporary)
        return temporary.error();
    const fs::path& written = temporary.value()->path;
    if (::rename(written.c_str(), path.c_str()) != 0) {
        const int failure = errno;
        ::unlink(written.c_str());
        return OsError{failure};
    }
    // The lock ends here; fsync has already reported any write error.
    temporary.value()->fd.close();
    syncFolder(path.parent_path());
    return Success{};
}

Status<OsError> createFileExclusively(const fs::path& path, std::string_view contents) {
    if (::access(path.c_str(), F_OK) == 0)
        return OsError{EEXIST};
    removeAbandonedTemporaries(path.parent_path(), startsWith(temporaryPrefix(path)));
    auto temporary = writeTemporarySibling(path, contents, nullptr, std::nullopt);
    if (!temporary)
        return temporary.error();
    // link() refuses an existing target, so two writers of the same name cannot overwrite
    // each other; the temporary name is removed in every case.
    const fs::path& written = temporary.value()->path;
    const int result = ::link(written.c_str(), path.c_str());
    const int failure = errno;
    ::unlink(written.c_str());
    if (result != 0)
        return OsError{failure};
    syncFolder(path.parent_path());
    return Success{};
}

void removeAbandonedTemporaries(const fs::path& folder,
                                const std::function<bool(std::string_view)>& isTemporary) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return;
    std::vector<fs::path> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && isTemporary(name))
            candidates.push_back(folder / std::string(name));
    }
    ::closedir(listing);
    for (const auto& candidate : candidates) {
        FileDescriptor fd(openRetrying(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
        struct stat status {};
        if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // A writer holds its temporary locked until it has renamed it; a lock we can take
        // belongs to nobody, and the name is removed only if it still names this file.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && namesOpenFile(candidate, fd.get()))
            ::unlink(candidate.c_str());
    }
}

} // namespace meridel
