#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "processes/ProcFs.h"

namespace meridel::linux_platform {

// What was learned of a process when it was first looked at: its parent then (it may have been
// re-parented since, to init or to Meridel), and whose start it begins.
struct LineageRecord {
    std::uint64_t startTicks = 0;
    pid_t parent = 0;
    // A launch intermediary (xdg-open, gio open …): what it starts is another application's.
    bool intermediary = false;
    // The application, managed or installed, whose program it runs, when it runs one.
    std::optional<std::filesystem::path> application;
};

// The lineage of the user's processes as the process table saw them, kept for processes that
// have ended as long as a running one descends from them, so that a program whose launcher
// started it detached and exited is still known as that launch's. Safe to use from several
// threads.
class Lineage {
public:
    // Tells the application whose program a process runs, managed or installed; set by the
    // process table.
    using Classifier = std::function<std::optional<std::filesystem::path>(const ProcessInfo&)>;

    void record(const ProcessInfo& info, std::optional<std::filesystem::path> application);
    // Forgets the processes that ended (not in `running`, sorted) and that no running process
    // descends from.
    void prune(const std::vector<pid_t>& running);
    std::map<pid_t, LineageRecord> snapshot() const;
    // Whether a line of the process's first-seen ancestors, before it reaches a process of
    // `application`, passes through another application's start: a launch intermediary or a
    // process of another application.
    bool descendsThroughAnotherStart(pid_t pid, std::uint64_t startTicks,
                                     const std::filesystem::path& application) const;

    void setClassifier(Classifier classifier);
    // The application, managed or installed, whose program the process runs, or none (none too
    // once the table that classifies is gone).
    std::optional<std::filesystem::path> applicationOf(const ProcessInfo& info) const;

private:
    const pid_t self_ = ::getpid();
    mutable std::mutex mutex_;
    std::map<pid_t, LineageRecord> records_;
    mutable std::mutex classifierMutex_;
    Classifier classifier_;
};

// Whether a process is a launch intermediary: a program that opens a file or a link with the
// application the desktop chooses (xdg-open, gio, gtk-launch, kioclient, kde-open, exo-open …,
// or the desktop portal). What it starts never belongs to the application that ran it.
bool isLaunchIntermediary(const ProcessInfo& info);

} // namespace meridel::linux_platform
