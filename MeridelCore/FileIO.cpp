/*
 * Reads whole regular files up to a size limit, and writes files so that a reader of the path
 * never meets half-written contents. Both writers first have writeTemporarySibling put the flushed
 * data under a random hidden name in the target's own folder, and then differ in the last step:
 * writeFileAtomically renames it over the target, while createFileExclusively links it to a name
 * that must still be free. After either step the folder is synced. Errors travel as errno values
 * inside OsError, so errno is copied before any cleanup call that could change it.
 */
#include "FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Uuid.h"

namespace meridel {

namespace {

namespace fs = std::filesystem;

// Closes a descriptor on scope exit unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result, which can carry a deferred write error.
    int close() {
        const int result = ::close(fd_);
        // Forgotten even when close fails, so that the destructor cannot close the same number
        // again after another thread has been given it.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One write may accept fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
// other 6. On false, errno still holds the cause for the caller.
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

// Writes a complete, flushed temporary file beside `target`; returns its path.
Result<fs::path, OsError> writeTemporarySibling(const fs::path& target, std::string_view contents,
                                                const struct stat* keepModeOf) {
    const fs::path folder = target.parent_path();
    // Only a name already in use leads to another attempt with a new UUID; any other open error
    // ends the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path temporary =
            folder / ("." + target.filename().string() + ".tmp-" + Uuid::random().toString());
        // O_EXCL guarantees a file of our own. The mode 0666, reduced by the umask, is what a
        // target that did not exist before ends up with.
        FileDescriptor fd(openRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return OsError{errno};
        }
        int failure = 0;
        // Set on the open file because a mode given to open would be cut by the umask. The mask
        // drops the file type bits: 0100644 becomes 0644.
        if (keepModeOf && ::fchmod(fd.get(), keepModeOf->st_mode & 07777) != 0)
            failure = errno;
        if (!failure && !writeAll(fd.get(), contents))
            failure = errno;
        // The data must reach the disk before the caller gives it the final name, or a crash could
        // leave that name on an incomplete file.
        if (!failure && ::fsync(fd.get()) != 0)
            failure = errno;
        // Closed whatever happened before, but an earlier failure keeps its own error number.
        if (fd.close() != 0 && !failure)
            failure = errno;
        if (failure) {
            ::unlink(temporary.c_str());
            return OsError{failure};
        }
        return temporary;
    }
    return OsError{EEXIST};
}

} // namespace

Result<std::string, OsError> readFile(const fs::path& path) {
    FileDescriptor fd(openRetrying(path.c_str(), O_RDONLY));
    if (!fd.valid())
        return OsError{errno};
    // Asks the open descriptor rather than the path, so the checks hold for the very file that is
    // read below.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return OsError{errno};
    if (S_ISDIR(status.st_mode))
        return OsError{EISDIR};
    if (!S_ISREG(status.st_mode))
        return OsError{EINVAL};
    if (static_cast<std::size_t>(status.st_size) > kMaximumReadSize)
        return OsError{EFBIG};

    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return OsError{errno};
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
        // Checked again while reading, since a file can grow after fstat or report a size of 0, as
        // those in /proc do.
        if (contents.size() > kMaximumReadSize)
            return OsError{EFBIG};
    }
    return contents;
}

Status<OsError> writeFileAtomically(const fs::path& path, std::string_view contents) {
    struct stat existing {};
    // Any failing stat counts as "not there"; the temporary file then keeps its default mode.
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return OsError{EISDIR};

    auto temporary = writeTemporarySibling(path, contents, exists ? &existing : nullptr);
    if (!temporary)
        return temporary.error();
    if (::rename(temporary.value().c_str(), path.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int failure = errno;
        ::unlink(temporary.value().c_str());
        return OsError{failure};
    }
    syncFolder(path.parent_path());
    return Success{};
}

Status<OsError> createFileExclusively(const fs::path& path, std::string_view contents) {
    // An early answer that spares writing the temporary file; the link below is what decides
    // between competing writers.
    if (::access(path.c_str(), F_OK) == 0)
        return OsError{EEXIST};
    auto temporary = writeTemporarySibling(path, contents, nullptr);
    if (!temporary)
        return temporary.error();
    // link() refuses an existing target, so two writers of the same name cannot overwrite
    // each other; the temporary name is removed in every case.
    const int result = ::link(temporary.value().c_str(), path.c_str());
    const int failure = errno;
    ::unlink(temporary.value().c_str());
    if (result != 0)
        return OsError{failure};
    syncFolder(path.parent_path());
    return Success{};
}

} // namespace meridel
