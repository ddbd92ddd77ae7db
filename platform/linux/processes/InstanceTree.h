#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "processes/InstanceQuit.h"
#include "processes/Lineage.h"
#include "processes/ProcFs.h"

namespace meridel::linux_platform {

// One process of an instance.
struct InstanceMember {
    pid_t pid = 0;
    std::uint64_t startTicks = 0;
    // The member it descends from within the instance (0 for the root and for a member known
    // only by its unit or launch marker).
    pid_t parent = 0;
    // A shell, env or another launcher that only runs the program: quit after the program.
    bool wrapper = false;
};

// Every running process of the instance whose root is `root`, the root first:
// - the root's descendants, by their parents now and by the parents they had when first seen
//   (`lineage`);
// - when the root runs in a desktop's unit (app-…-<ID>-<random>.scope) whose ID is
//   `applicationId` (the application's desktop file ID, or the bundle identifier of Meridel's own
//   units), the processes of that unit;
// - when the root carries Meridel's launch marker, the processes that carry the same one;
// but never a process that begins another application's start, nor anything below it: a launch
// intermediary, or a process that runs another known application's program. Empty when the
// root has ended.
std::vector<InstanceMember> instanceMembers(const ProcFs& procFs, pid_t root,
                                            std::uint64_t rootStartTicks,
                                            const std::filesystem::path& application,
                                            const std::optional<std::string>& applicationId,
                                            const Lineage& lineage);

} // namespace meridel::linux_platform
