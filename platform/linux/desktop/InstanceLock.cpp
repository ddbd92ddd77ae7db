/*
 * Takes a non-blocking flock on a regular file and keeps the descriptor open to hold it. A
 * leftover file means nothing, since the kernel drops the lock when its holder ends.
 */
#include "desktop/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "desktop/PrivateFiles.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

std::optional<fs::path> InstanceLock::standardLocation() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return std::nullopt;
    return fs::path(runtime) / "Meridel" / "instance.lock";
}

InstanceLock::InstanceLock(const std::optional<fs::path>& file) {
    if (!file || preparePrivateFolder(file->parent_path()))
        return;
    // Refuses a symbolic link as the last element, and closes on exec so that a launched program
    // cannot keep the lock alive.
    fd_ = UniqueFd(
        ::open(file->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    struct stat status {};
    if (!fd_ || ::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fd_ = UniqueFd();
        return;
    }
    int locked;
    do {
        locked = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        outcome_ = Outcome::taken;
        return;
    }
    // errno is read before the descriptor is reset, as closing may change it.
    outcome_ = errno == EWOULDBLOCK ? Outcome::heldByOther : Outcome::unavailable;
    fd_ = UniqueFd();
}

} // namespace meridel::linux_platform
