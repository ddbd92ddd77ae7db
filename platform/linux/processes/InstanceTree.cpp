#include "processes/InstanceTree.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "base/CompatibilityContract.h"
#include "desktop/OwnBundle.h"
#include "desktop/SystemdScope.h"
#include "entries/ApplicationPrograms.h"

namespace meridel::linux_platform {

namespace fs = std::filesystem;

std::vector<InstanceMember> instanceMembers(const ProcFs& procFs, pid_t root,
                                            std::uint64_t rootStartTicks,
                                            const fs::path& application,
                                            const std::optional<std::string>& applicationId,
                                            const Lineage& lineage) {
    const auto rootInfo = procFs.read(root, false);
    if (!rootInfo || rootInfo->stat.startTicks != rootStartTicks || rootInfo->stat.isZombie())
        return {};
    const auto records = lineage.snapshot();

    std::map<pid_t, ProcessInfo> running;
    for (const pid_t pid : procFs.processIds()) {
        if (pid == root)
            continue;
        auto info = procFs.read(pid, false);
        if (info && info->uid == rootInfo->uid && !info->stat.isZombie())
            running.emplace(pid, std::move(*info));
    }

    // What marks the root's start as one: the desktop's unit, Meridel's launch marker. A unit
    // counts only when it is the application's own: a start made in another application's unit
    // (from a terminal's shell) shares it with that application's processes (the terminal, a
    // server it left running), which are none of this instance.
    std::optional<std::string> unit;
    if (const auto groups = procFs.controlGroups(root))
        if (const auto scope = desktopScope(*groups);
            scope && applicationId && scope->applicationId == *applicationId)
            unit = scope->unit;
    const auto marker = procFs.environmentValue(root, contract::kManagedVariable);

    const auto startOf = [&](pid_t pid) -> std::optional<std::uint64_t> {
        if (pid == root)
            return rootStartTicks;
        if (const auto live = running.find(pid); live != running.end())
            return live->second.stat.startTicks;
        if (const auto record = records.find(pid); record != records.end())
            return record->second.startTicks;
        return std::nullopt;
    };
    // Its parent now, and the one it had when first seen; a parent that started after it is
    // a newer process that took the id.
    const auto parentsOf = [&](pid_t pid) {
        std::vector<pid_t> parents;
        const auto start = startOf(pid);
        if (const auto live = running.find(pid); live != running.end())
            parents.push_back(live->second.stat.parent);
        if (const auto record = records.find(pid);
            record != records.end() && record->second.startTicks == start &&
            std::find(parents.begin(), parents.end(), record->second.parent) == parents.end())
            parents.push_back(record->second.parent);
        std::erase_if(parents, [&](pid_t parent) {
            const auto parentStart = startOf(parent);
            return parent <= 1 || (parentStart && start && *parentStart > *start);
        });
        return parents;
    };
    std::map<pid_t, bool> boundaries;
    const auto isBoundary = [&](pid_t pid) {
        if (const auto known = boundaries.find(pid); known != boundaries.end())
            return known->second;
        bool boundary = false;
        if (const auto live = running.find(pid); live != running.end()) {
            ProcessInfo info = live->second;
            if (info.executable && isSharedLauncher(*info.executable))
                info.arguments = procFs.arguments(pid);
            const auto owner = lineage.applicationOf(info);
            // Meridel's own command line (a routed start in the application's unit) and what it
            // starts are never the instance's.
            boundary = isLaunchIntermediary(info) || (owner && *owner != application) ||
                       ownProgramOf(info.executableDevice, info.executableInode) ==
                           OwnProgram::commandLine;
        } else if (const auto record = records.find(pid); record != records.end()) {
            boundary = record->second.intermediary ||
                       (record->second.application && *record->second.application != application);
        }
        boundaries[pid] = boundary;
        return boundary;
    };

    std::vector<InstanceMember> members{
        {root, rootStartTicks, 0, rootInfo->executable && isSharedLauncher(*rootInfo->executable)}};
    std::set<pid_t> memberIds{root};
    for (const auto& [pid, info] : running) {
        // Meridel itself, started in the tray by a routed start in the application's unit, is
        // never a member; what it starts is told by its marker.
        if (ownProgramOf(info.executableDevice, info.executableInode) == OwnProgram::program)
            continue;
        // Up its lines of descent to the root, through none that begins another's start.
        bool reached = false;
        bool blocked = false;
        std::vector<pid_t> pending{pid};
        std::set<pid_t> visited;
        while (!pending.empty() && !reached && visited.size() < 256) {
            const pid_t at = pending.back();
            pending.pop_back();
            if (!visited.insert(at).second)
                continue;
            if (isBoundary(at)) {
                blocked = true;
                continue;
            }
            for (const pid_t parent : parentsOf(at)) {
                if (parent == root)
                    reached = true;
                else
                    pending.push_back(parent);
            }
        }
        bool sharesStart = false;
        if (!reached && !blocked && (unit || marker)) {
            if (unit)
                if (const auto groups = procFs.controlGroups(pid))
                    if (const auto scope = desktopScope(*groups))
                        sharesStart = scope->unit == *unit;
            if (!sharesStart && marker)
                sharesStart = procFs.environmentValue(pid, contract::kManagedVariable) == marker;
        }
        if (!reached && !sharesStart)
            continue;
        members.push_back(
            {pid, info.stat.startTicks, 0, info.executable && isSharedLauncher(*info.executable)});
        memberIds.insert(pid);
    }
    for (auto& member : members) {
        if (member.pid == root)
            continue;
        for (const pid_t parent : parentsOf(member.pid))
            if (memberIds.count(parent)) {
                member.parent = parent;
                break;
            }
    }
    return members;
}

} // namespace meridel::linux_platform
