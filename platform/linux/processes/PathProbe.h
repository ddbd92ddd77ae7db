#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace meridel::linux_platform {

// Asks about paths that other programs choose (the script a command line names, the file an
// AppImage says it runs from) on a thread of its own, and waits for the answer only so long: such
// a path may lie on a network mount that hangs, where a stat never returns. While an earlier
// question is still unanswered past the limit, later ones get no answer at once, so a hung mount
// costs the caller one wait, not one per question. Safe to use from several threads.
class PathProbe {
public:
    // How a question is asked (the system's stat, or a stand-in in tests).
    using Stat = int (*)(const char* path, struct stat* status);

    explicit PathProbe(std::chrono::milliseconds limit = std::chrono::milliseconds(250),
                       Stat stat = nullptr);
    ~PathProbe();
    PathProbe(const PathProbe&) = delete;
    PathProbe& operator=(const PathProbe&) = delete;

    // Device and inode of the file `path` leads to, links followed. The outer none: no answer in
    // time; the inner none: there is no such file.
    std::optional<std::optional<std::pair<dev_t, ino_t>>>
    identity(const std::filesystem::path& path);
    // `path` with its links resolved as far as it exists (std::filesystem::weakly_canonical);
    // none when there was no answer in time or it cannot be resolved.
    std::optional<std::filesystem::path> weaklyCanonical(const std::filesystem::path& path);

private:
    // Runs `question` on the probe's thread; false when it did not finish within the limit.
    bool ask(std::function<void()> question);

    struct Shared;
    std::chrono::milliseconds limit_;
    Stat stat_;
    std::shared_ptr<Shared> shared_;
};

} // namespace meridel::linux_platform
