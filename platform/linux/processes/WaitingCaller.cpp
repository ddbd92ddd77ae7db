/*
 * Settles the terminal case first and looks at the parent only after it, so a start in a
 * terminal's foreground never reaches the pipe checks.
 */
#include "processes/WaitingCaller.h"

#include <string_view>

namespace meridel::linux_platform {

namespace {

bool isTerminalDevice(std::string_view target) {
    return target.starts_with("/dev/pts/") || target.starts_with("/dev/tty") ||
           target == "/dev/console";
}

} // namespace

bool isAwaitedByCaller(const ProcFs& procFs, pid_t start) {
    const auto stat = procFs.stat(start);
    if (!stat || stat->isZombie())
        return false;
    // Descriptor 1 is standard output. When its target cannot be read, a start in the foreground
    // counts as awaited, one elsewhere as not.
    const auto output = procFs.descriptorTarget(start, 1);

    // 1. The foreground of a terminal.
    if (stat->terminal != 0 && stat->terminalForeground > 0 &&
        stat->terminalForeground == stat->processGroup) {
        const bool ownJob = stat->processGroup == start;
        const bool toTerminal = output && isTerminalDevice(*output);
        return !(ownJob && toTerminal);
    }

    // 2. Output captured through a pipe.
    if (!output || !output->starts_with("pipe:"))
        return false;
    const pid_t parent = stat->parent;
    if (parent <= 1)
        return false; // its caller has ended: re-parented to init or a subreaper
    if (procFs.waitsForAChild(parent))
        return true;
    // Holding the pipe is not enough: a parent with just its write end takes nothing from the
    // start.
    for (const auto& [fd, reads] : procFs.descriptorsOf(parent, *output))
        if (reads)
            return true;
    return false;
}

} // namespace meridel::linux_platform
