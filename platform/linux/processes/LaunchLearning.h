#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "processes/LearnedPrograms.h"
#include "processes/Lineage.h"
#include "processes/ProcFs.h"
#include "processes/ProcessSnapshot.h"

namespace meridel::linux_platform {

class LinuxRunningApplication;

// What launches teach: the programs an application's launch ran that its entry does not name (a
// launcher's detached program, what a wrapper script runs as its child), learned so that a later
// ordinary start of one is known as that application's, and kept in a file across restarts.
//
// A program is learned only along the launch's own chain, in this order of checks:
// 1. it is no shell, interpreter, runtime, wrapper or launch intermediary, nothing of the
//    system's command folders (`isLearnableProgram`), and no bundle's program;
// 2. it carries the launch's marker, given to the launch no more than ten minutes ago;
// 3. it is not another installed application's program, nor below another application's start
//    (what the launch opened through xdg-open is that application's);
// 4. it is what the launch ran as its program: below the process Meridel started with only
//    wrappers between them, or running on after that process ended (a launcher's detached
//    program), and never a program's own helper seen while the launch's program ran;
// 5. it has run for a second (a wrapper script runs grep and sed on its way to its program).
// Safe to use from several threads.
class LaunchLearning {
public:
    using Identity = std::pair<dev_t, ino_t>;
    // The installed application whose program the process runs, if any.
    using OwnerOf = std::function<std::optional<std::filesystem::path>(const ProcessInfo&)>;
    // Makes a learned program known as the application's; false when it was known already
    // (a managed application's own program), which is then not recorded.
    using Adopt = std::function<bool(Identity, const std::filesystem::path& application)>;

    LaunchLearning(ProcFs procFs, std::shared_ptr<const Lineage> lineage, OwnerOf installedOwner,
                   Adopt adopt);

    // Where what is learned is kept across restarts; read now. Without one, what is learned is
    // kept in memory only.
    void setFile(const std::filesystem::path& file);
    // What has been learned so far, oldest first.
    std::vector<LearnedProgram> programs() const;
    // The learned programs of `applications` (canonical locations), after forgetting those of an
    // entry that changed since they were learned (it may run another program now); the file is
    // saved when anything was forgotten. Programs of other applications are kept for when they
    // are managed again.
    std::vector<LearnedProgram> programsOf(const std::set<std::filesystem::path>& applications);

    // Meridel started `root` for `application` with the launch marker `marker`.
    void launched(const std::string& marker, const std::filesystem::path& application, pid_t root,
                  std::uint64_t rootStartTicks);
    // The application whose launch started the process, learning its program, or none.
    // `tooSoon` is set when the process has not run long enough to be told yet.
    std::optional<std::filesystem::path> learnFromLaunch(ProcessSnapshot& look,
                                                         const ProcessInfo& info, bool* tooSoon);
    // Learns the programs that the processes Meridel started exec'd into.
    void learnExecTargets(const std::vector<std::shared_ptr<LinuxRunningApplication>>& launched);
    // Forgets what it noted of processes no longer among `running` (sorted ids).
    void forgetEnded(const std::vector<pid_t>& running);

private:
    void learn(const std::filesystem::path& program, Identity identity,
               const std::filesystem::path& application);
    // Writes the list as it is now, when there is a file to keep it in.
    void save() const;

    struct LaunchMark {
        std::filesystem::path application;
        std::chrono::steady_clock::time_point at;
        pid_t root = 0; // the process Meridel started
        std::uint64_t rootStartTicks = 0;
    };
    static constexpr std::chrono::minutes kLaunchLearningTime{10};
    // How long a process of a launch runs before its program is learned.
    static constexpr std::chrono::seconds kLearningAge{1};

    ProcFs procFs_;
    std::shared_ptr<const Lineage> lineage_;
    OwnerOf installedOwner_;
    Adopt adopt_;
    mutable std::mutex mutex_;
    std::vector<LearnedProgram> learned_;
    std::optional<std::filesystem::path> file_;
    bool fileWritable_ = true;
    // Launches whose processes teach their application's programs, by marker.
    std::map<std::string, LaunchMark> marks_;
    // Processes of launches seen while the launch's program ran, below it: its helpers, never
    // learned (by id, with their start time).
    std::map<pid_t, std::uint64_t> helpersOfLaunches_;
    // Serialises the file's writes, so an older list never replaces a newer one.
    mutable std::mutex fileMutex_;
};

} // namespace meridel::linux_platform
