#include "processes/Lineage.h"

#include <algorithm>
#include <string_view>

#include "entries/ProgramCatalog.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

void Lineage::record(const ProcessInfo& info, std::optional<fs::path> application) {
    // This process starts every launch and, as their subreaper, adopts what a launcher leaves
    // running (first seen, then, with this process as its parent): it begins no start of an
    // application of its own, though it runs a bundle's program.
    if (info.pid == self_)
        application.reset();
    LineageRecord made{info.stat.startTicks, info.stat.parent, isLaunchIntermediary(info),
                       std::move(application)};
    const std::lock_guard lock(mutex_);
    auto& slot = records_[info.pid];
    // The first look at a process decides its parent; a later look (after an exec) tells what
    // it runs.
    if (slot.startTicks == made.startTicks && slot.parent != 0) {
        slot.intermediary = made.intermediary;
        if (made.application)
            slot.application = std::move(made.application);
        return;
    }
    slot = std::move(made);
}

void Lineage::prune(const std::vector<pid_t>& running) {
    const std::lock_guard lock(mutex_);
    const auto runs = [&](pid_t pid) {
        return std::binary_search(running.begin(), running.end(), pid);
    };
    // What running processes descend from, through records of ended ones.
    std::set<pid_t> kept;
    for (const auto& [pid, record] : records_) {
        if (!runs(pid))
            continue;
        kept.insert(pid);
        pid_t ancestor = record.parent;
        for (int depth = 0; depth < 64; ++depth) {
            const auto found = records_.find(ancestor);
            if (found == records_.end() || runs(ancestor) || !kept.insert(ancestor).second)
                break;
            ancestor = found->second.parent;
        }
    }
    std::erase_if(records_, [&](const auto& entry) { return !kept.count(entry.first); });
}

std::map<pid_t, LineageRecord> Lineage::snapshot() const {
    const std::lock_guard lock(mutex_);
    return records_;
}

bool Lineage::descendsThroughAnotherStart(pid_t pid, std::uint64_t startTicks,
                                          const fs::path& application) const {
    const std::lock_guard lock(mutex_);
    const auto own = records_.find(pid);
    if (own == records_.end() || own->second.startTicks != startTicks)
        return false;
    std::uint64_t below = startTicks;
    pid_t ancestor = own->second.parent;
    for (int depth = 0; depth < 64; ++depth) {
        const auto found = records_.find(ancestor);
        // A parent that started after the process is a newer one with a reused id.
        if (found == records_.end() || found->second.startTicks > below)
            return false;
        const LineageRecord& record = found->second;
        if (record.application == application)
            return false;
        if (record.intermediary || record.application)
            return true;
        below = record.startTicks;
        ancestor = record.parent;
    }
    return false;
}

void Lineage::setClassifier(Classifier classifier) {
    const std::lock_guard lock(classifierMutex_);
    classifier_ = std::move(classifier);
}

std::optional<fs::path> Lineage::applicationOf(const ProcessInfo& info) const {
    // Held while the table classifies, so that the table is not destroyed meanwhile.
    const std::lock_guard lock(classifierMutex_);
    return classifier_ ? classifier_(info) : std::nullopt;
}

namespace {

bool isIntermediaryName(std::string_view name) {
    return programKind(name).is(ProgramRole::launchIntermediary);
}

} // namespace

bool isLaunchIntermediary(const ProcessInfo& info) {
    if (info.executable && isIntermediaryName(info.executable->filename().string()))
        return true;
    // A script run through its "#!" line is named after the script (xdg-open is one); the
    // name holds at most 15 bytes, so a longer one is told by its command line.
    if (isIntermediaryName(info.stat.name))
        return true;
    if (info.executable && isSharedLauncher(*info.executable) && info.arguments.size() >= 2)
        return isIntermediaryName(fs::path(info.arguments[1]).filename().string());
    return false;
}

} // namespace meridel::linux_platform
