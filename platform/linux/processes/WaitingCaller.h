#pragma once

#include <sys/types.h>

#include "processes/ProcFs.h"

namespace meridel::linux_platform {

// Whether the program that made a start waits for it to end and uses what it gives back: its
// exit status, its output, the files it writes. Ending such a start for a takeover fails its
// caller (a script's converter writes nothing and returns 143; xdg-open returns 4), so it is
// left running instead. The rules, in order, each on the start process as /proc shows it now:
//
// 1. In the foreground of its terminal (its process group is the terminal's foreground group),
//    whoever runs in the terminal waits for it. A shell with job control makes each command line
//    the user types a process group of its own, led by its first program. So a start that leads
//    its group and writes to the terminal is a command the user typed (`firefox`): not awaited,
//    taken over like a start from a menu, and the prompt comes back as after any program. A start
//    that is one step of a group another process leads (a script, make, a program that runs it)
//    is awaited by that process; so is one whose output goes somewhere other than the terminal
//    (`soffice --convert-to csv … > log`), which is a batch, not a window to use.
// 2. Outside a terminal's foreground, a start whose output goes to a pipe is awaited when its
//    parent reads that pipe (command substitution, a program capturing what it prints) or is
//    blocked waiting for a child to end (a pipeline in a script: `soffice … | tail`). Output to a
//    file says nothing there: a whole X session writes to ~/.xsession-errors, and desktop
//    entries' `sh -c` lines wait for the program they run.
// 3. Anything else no one waits for: a start from a menu, a dock, a launcher, a file manager,
//    or a program started in the background.
bool isAwaitedByCaller(const ProcFs& procFs, pid_t start);

} // namespace meridel::linux_platform
