#include "processes/LaunchLearning.h"

#include <algorithm>

#include "base/CompatibilityContract.h"
#include "entries/ProgramCatalog.h"
#include "processes/LinuxRunningApplication.h"
#include "processes/ProcessClock.h"
#include "processes/ProcessTable.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

LaunchLearning::LaunchLearning(ProcFs procFs, std::shared_ptr<const Lineage> lineage,
                               OwnerOf installedOwner, Adopt adopt)
    : procFs_(std::move(procFs)), lineage_(std::move(lineage)),
      installedOwner_(std::move(installedOwner)), adopt_(std::move(adopt)) {}

void LaunchLearning::setFile(const fs::path& file) {
    auto read = readLearnedPrograms(file);
    const std::lock_guard lock(mutex_);
    file_ = file;
    fileWritable_ = read.writable;
    learned_ = std::move(read.programs);
}

std::vector<LearnedProgram> LaunchLearning::programs() const {
    const std::lock_guard lock(mutex_);
    return learned_;
}

std::vector<LearnedProgram> LaunchLearning::programsOf(const std::set<fs::path>& applications) {
    // Each entry's modification time is read outside the lock, once.
    std::map<fs::path, std::int64_t> stamps;
    for (const auto& program : programs())
        if (applications.count(program.application))
            stamps.try_emplace(program.application, modificationStamp(program.application));
    std::vector<LearnedProgram> kept;
    bool forgotten = false;
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(learned_, [&](const LearnedProgram& program) {
            const auto stamp = stamps.find(program.application);
            if (stamp == stamps.end())
                return false; // another application's, or learned just now
            const bool changed =
                program.applicationModified != 0 && program.applicationModified != stamp->second;
            forgotten = forgotten || changed;
            return changed;
        });
        for (const auto& program : learned_)
            if (applications.count(program.application))
                kept.push_back(program);
    }
    if (forgotten)
        save();
    return kept;
}

void LaunchLearning::save() const {
    const std::lock_guard writing(fileMutex_);
    std::vector<LearnedProgram> programs;
    fs::path file;
    {
        const std::lock_guard lock(mutex_);
        if (!file_ || !fileWritable_)
            return;
        programs = learned_;
        file = *file_;
    }
    writeLearnedPrograms(file, programs);
}

void LaunchLearning::learn(const fs::path& program, Identity identity,
                           const fs::path& application) {
    if (!isLearnableProgram(program) || !adopt_(identity, application))
        return;
    const LearnedProgram made{application, program, modificationStamp(application)};
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(learned_, [&](const LearnedProgram& known) {
            return known.program == program && known.application == application;
        });
        learned_.push_back(made);
    }
    save();
}

void LaunchLearning::launched(const std::string& marker, const fs::path& application, pid_t root,
                              std::uint64_t rootStartTicks) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    std::erase_if(marks_,
                  [&](const auto& entry) { return now - entry.second.at > kLaunchLearningTime; });
    marks_[marker] = LaunchMark{application, now, root, rootStartTicks};
}

void LaunchLearning::learnExecTargets(
    const std::vector<std::shared_ptr<LinuxRunningApplication>>& launched) {
    std::map<Identity, std::pair<fs::path, fs::path>> learned;
    for (const auto& handle : launched) {
        const auto info = procFs_.read(handle->processIdentifier(), false);
        const auto location = handle->bundleURL();
        if (!info || !location || info->stat.startTicks != handle->startTicks() ||
            ProcessTable::isUndecided(*info) || !info->executable || info->executableInode == 0 ||
            isSharedLauncher(*info->executable) || isSharedRuntime(*info->executable) ||
            bundleContaining(*info->executable))
            continue;
        learned.try_emplace({info->executableDevice, info->executableInode}, *info->executable,
                            *location);
    }
    for (const auto& [identity, found] : learned)
        learn(found.first, identity, found.second);
}

std::optional<fs::path> LaunchLearning::learnFromLaunch(ProcessSnapshot& look,
                                                        const ProcessInfo& info, bool* tooSoon) {
    std::map<std::string, LaunchMark> marks;
    {
        const std::lock_guard lock(mutex_);
        if (marks_.empty())
            return std::nullopt;
        marks = marks_;
    }
    // Shared programs are never one application's; a bundle's program is its bundle's.
    if (!info.executable || info.executableInode == 0 || isSharedLauncher(*info.executable) ||
        isSharedRuntime(*info.executable) || isLaunchIntermediary(info) ||
        bundleContaining(*info.executable))
        return std::nullopt;
    const auto marker = look.environmentValue(info.pid, contract::kManagedVariable);
    if (!marker)
        return std::nullopt;
    const auto mark = marks.find(*marker);
    if (mark == marks.end() ||
        std::chrono::steady_clock::now() - mark->second.at > kLaunchLearningTime)
        return std::nullopt;
    const fs::path& application = mark->second.application;
    // What the launch opened with another application (through xdg-open, or another
    // application's program) carries the marker too, and is that application's.
    if (const auto owner = installedOwner_(info); owner && *owner != application)
        return std::nullopt;
    if (lineage_->descendsThroughAnotherStart(info.pid, info.stat.startTicks, application))
        return std::nullopt;
    // Only what the launch ran as its program: a process below the launch's root, a wrapper,
    // with nothing but wrappers between them (what a wrapper script runs and waits for), or one
    // that runs on after the root ended (what a launcher started detached), unless it was seen
    // while the root still ran and was not its program then. A program's own helpers (a crash
    // reporter it started detached) are the instance's, never its programs.
    const ProcessStat* rootStat = look.stat(mark->second.root);
    const bool rootRuns =
        rootStat && !rootStat->isZombie() && rootStat->startTicks == mark->second.rootStartTicks;
    bool belowWrappers = false;
    pid_t parent = info.stat.parent;
    for (int depth = 0; depth < 64 && parent > 1; ++depth) {
        const ProcessInfo* above = look.read(parent);
        if (!above || !above->executable || !isSharedLauncher(*above->executable))
            break;
        if (parent == mark->second.root) {
            belowWrappers = rootRuns;
            break;
        }
        parent = above->stat.parent;
    }
    // A wrapper script runs utilities (grep, sed, readlink …) on its way to its program: only
    // what has run a while is the launch's program. Looked at again until then.
    const auto learningAge = static_cast<std::uint64_t>(kLearningAge / clockTick());
    if (ticksSinceBoot() - info.stat.startTicks < learningAge) {
        *tooSoon = true;
        return std::nullopt;
    }
    {
        // What was a program's helper at the first look stays one after its program ended.
        const std::lock_guard lock(mutex_);
        const auto refused = helpersOfLaunches_.find(info.pid);
        if (refused != helpersOfLaunches_.end() && refused->second == info.stat.startTicks)
            return std::nullopt;
        if (!belowWrappers && rootRuns) {
            helpersOfLaunches_[info.pid] = info.stat.startTicks;
            return std::nullopt;
        }
    }
    learn(*info.executable, {info.executableDevice, info.executableInode}, application);
    return application;
}

void LaunchLearning::forgetEnded(const std::vector<pid_t>& running) {
    const std::lock_guard lock(mutex_);
    std::erase_if(helpersOfLaunches_, [&](const auto& entry) {
        return !std::binary_search(running.begin(), running.end(), entry.first);
    });
}

} // namespace meridel::linux_platform
