#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace meridel::testing {

// A folder on which every look hangs, as on a network mount whose server stopped answering: a
// FUSE file system that never answers its kernel. Anything under it (a stat, an open, a
// canonical path) blocks until `abort` or the object's end, which make those calls fail instead.
// Needs root and /dev/fuse; where either is missing the object is false and says why.
class HungMount {
public:
    HungMount();
    ~HungMount();
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    explicit operator bool() const { return fuse_ >= 0; }
    const std::string& whyNot() const { return whyNot_; }
    std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }

    // Ends the hang: calls blocked under the folder, and later ones, fail.
    void abort();

private:
    std::filesystem::path base_;
    std::filesystem::path folder_;
    int fuse_ = -1;
    std::string whyNot_;
};

// Whether the thread `tid` of this process sleeps uninterruptibly (state "D"), as one blocked on
// a file system does.
bool isBlockedOnDisk(pid_t tid);

} // namespace meridel::testing
