/*
 * Mounts a FUSE file system whose kernel requests are never read, and looks in /proc to see
 * whether a thread is stuck in uninterruptible sleep. The constructor stops at the first step that
 * fails, leaving the reason in `whyNot_`. Only a finished mount stores its descriptor in `fuse_`,
 * so a value of 0 or more means a live mount that `abort` has to end.
 */
#include "HungMount.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

namespace meridel::testing {

namespace fs = std::filesystem;

HungMount::HungMount() {
    if (::geteuid() != 0) {
        whyNot_ = "mounting a file system needs root";
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "meridel-hung-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot_ = std::string("no temporary folder: ") + std::strerror(errno);
        return;
    }
    base_ = pattern;
    folder_ = base_ / "mount";
    fs::create_directory(folder_);
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        whyNot_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return;
    }
    // The kernel's first request (INIT) is never answered, so every later one waits.
    const std::string options =
        "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("meridel-hung", folder_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        whyNot_ = std::string("a FUSE file system cannot be mounted: ") + std::strerror(errno);
        ::close(fuse);
        return;
    }
    fuse_ = fuse;
}

void HungMount::abort() {
    if (fuse_ < 0)
        return;
    // Closing the only descriptor of the connection aborts it: blocked calls return ENOTCONN.
    ::close(fuse_);
    // Makes a later call, such as the destructor's, return early instead of closing a number that
    // may by then belong to another file.
    fuse_ = -1;
    ::umount2(folder_.c_str(), MNT_DETACH);
}

HungMount::~HungMount() {
    // Comes before the removal, which would otherwise hang on the mount inside `base_`.
    abort();
    std::error_code ignored;
    if (!base_.empty())
        fs::remove_all(base_, ignored);
}

bool isBlockedOnDisk(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain ')', so the last one is taken:
    // in "12 (a) b) D 1" the state is two characters after it.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'D';
}

} // namespace meridel::testing
