#include "processes/ProcessSnapshot.h"

#include <algorithm>

#include "base/CompatibilityContract.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

static_assert(ProcessSnapshot::kVariables[0] == std::string_view(contract::kManagedVariable));

void KeptProcessFacts::forgetEnded(const std::vector<pid_t>& running) {
    const std::lock_guard lock(mutex_);
    std::erase_if(facts_, [&](const auto& entry) {
        // The binary search needs ascending ids: in an unsorted list a running process could be
        // missed and its facts dropped, to be read again. An empty list drops everything.
        return !std::binary_search(running.begin(), running.end(), entry.first);
    });
}

ProcessSnapshot::ProcessSnapshot(const ProcFs& procFs, std::shared_ptr<KeptProcessFacts> kept)
    : procFs_(procFs), kept_(std::move(kept)) {}

const std::vector<pid_t>& ProcessSnapshot::processIds() {
    if (!ids_) {
        ids_ = procFs_.processIds();
        std::sort(ids_->begin(), ids_->end());
    }
    return *ids_;
}

ProcessSnapshot::Looked& ProcessSnapshot::looked(pid_t pid) {
    // The first question about an id creates its empty record. Map nodes stay in place, so a
    // caller's reference survives records added for other ids.
    return looked_[pid];
}

const ProcessStat* ProcessSnapshot::stat(pid_t pid) {
    Looked& entry = looked(pid);
    // Once read() has run, its outcome decides: if it failed, the answer is null even where an
    // earlier stat succeeded.
    if (entry.read)
        return entry.info ? &entry.info->stat : nullptr;
    if (!entry.stat)
        entry.stat = procFs_.stat(pid);
    return *entry.stat ? &**entry.stat : nullptr;
}

const ProcessInfo* ProcessSnapshot::read(pid_t pid, std::optional<uid_t> owner) {
    Looked& entry = looked(pid);
    if (!entry.read) {
        // Set before the outcome is known, so a failed read is not retried in this look. `owner`
        // therefore matters only on the first call.
        entry.read = true;
        entry.info = procFs_.read(pid, false, owner);
    }
    return entry.info ? &*entry.info : nullptr;
}

const ProcessInfo* ProcessSnapshot::readSeen(pid_t pid, uid_t uid, std::uint64_t seenTicks,
                                             bool* foreign) {
    *foreign = false;
    const ProcessInfo* info = read(pid, uid);
    // With seenTicks 5000, a start time still at 5000 means the same process, so its owner stands.
    // 7300 means the id was reused, and the owner is looked up.
    if (!info || info->stat.startTicks == seenTicks)
        return info;
    const auto owner = procFs_.owner(pid);
    if (!owner)
        return nullptr;
    if (*owner != uid) {
        // The record was read with the caller's assumed owner. Correcting it gives later calls to
        // read() in this look the real one.
        looked(pid).info->uid = *owner;
        *foreign = true;
        return nullptr;
    }
    return info;
}

void ProcessSnapshot::add(const ProcessInfo& info) {
    Looked& entry = looked(info.pid);
    entry.read = true;
    entry.info = info;
    entry.info->arguments.clear();
    // Empty may just mean not read yet, so the field stays unset and arguments() asks /proc.
    if (!info.arguments.empty())
        entry.arguments = info.arguments;
}

const std::vector<std::string>& ProcessSnapshot::arguments(pid_t pid) {
    Looked& entry = looked(pid);
    if (!entry.arguments)
        entry.arguments = procFs_.arguments(pid);
    return *entry.arguments;
}

std::optional<fs::path> ProcessSnapshot::workingFolder(pid_t pid) {
    Looked& entry = looked(pid);
    if (!entry.workingFolder)
        entry.workingFolder = procFs_.workingFolder(pid);
    return *entry.workingFolder;
}

// Without a key a fact is still read for this look, but neither taken from the shared cache nor
// stored there.
std::optional<KeptProcessFacts::Key> ProcessSnapshot::keyOf(pid_t pid) {
    const ProcessInfo* info = read(pid);
    // Before its exec a process still shows its parent's program and environment.
    if (!kept_ || !info || info->stat.hasNotExecuted() || info->stat.isZombie() ||
        info->executableInode == 0)
        return std::nullopt;
    return KeptProcessFacts::Key{info->stat.startTicks, info->executableDevice,
                                 info->executableInode, info->stat.name};
}

template <typename Fact, typename Read, typename Worth>
Fact ProcessSnapshot::kept(pid_t pid, std::optional<Fact> KeptProcessFacts::Facts::*field,
                           Read read, Worth worthKeeping) {
    const auto key = keyOf(pid);
    if (key) {
        const std::lock_guard lock(kept_->mutex_);
        const auto found = kept_->facts_.find(pid);
        if (found != kept_->facts_.end() && found->second.key == *key && found->second.*field)
            return *(found->second.*field);
    }
    // Read with the mutex released, so other threads need not wait on /proc. Two may read the same
    // fact, and the later one stored stays.
    Fact fact = read();
    if (key && worthKeeping(fact)) {
        const std::lock_guard lock(kept_->mutex_);
        auto& facts = kept_->facts_[pid];
        // A new slot has a default key and also lands here. On a mismatch all three facts go:
        // otherwise storing a sandbox for start time 7300 would leave the environment from 5000
        // under the new key.
        if (!(facts.key == *key))
            facts = KeptProcessFacts::Facts{*key, {}, {}, {}};
        facts.*field = fact;
    }
    return fact;
}

std::optional<std::string> ProcessSnapshot::environmentValue(pid_t pid, std::string_view name) {
    Looked& entry = looked(pid);
    if (!entry.environment)
        // An environment that could not be read (mid-exec, exiting) is asked again next look.
        entry.environment = kept(
            pid, &KeptProcessFacts::Facts::environment,
            [&] {
                return procFs_.environmentValues(pid, {kVariables[0], kVariables[1], kVariables[2],
                                                       kVariables[3], kVariables[4]});
            },
            [](const auto& read) { return read.has_value(); });
    if (!*entry.environment)
        return std::nullopt;
    const auto value = (*entry.environment)->find(std::string(name));
    return value == (*entry.environment)->end() ? std::nullopt : std::optional(value->second);
}

// Having no sandbox is kept across looks too, unlike a missing unit or an unreadable environment.
std::optional<std::string> ProcessSnapshot::flatpakApplication(pid_t pid) {
    Looked& entry = looked(pid);
    if (!entry.flatpak)
        entry.flatpak = kept(
            pid, &KeptProcessFacts::Facts::flatpak, [&] { return procFs_.flatpakApplication(pid); },
            [](const auto&) { return true; });
    return *entry.flatpak;
}

std::optional<DesktopScope> ProcessSnapshot::desktopUnit(pid_t pid) {
    Looked& entry = looked(pid);
    if (!entry.unit)
        // Not being in a unit is never kept: the desktop may move the start into one later.
        entry.unit = kept(
            pid, &KeptProcessFacts::Facts::unit,
            [&]() -> std::optional<DesktopScope> {
                const auto groups = procFs_.controlGroups(pid);
                return groups ? desktopScope(*groups) : std::nullopt;
            },
            [](const auto& unit) { return unit.has_value(); });
    return *entry.unit;
}

} // namespace meridel::linux_platform
