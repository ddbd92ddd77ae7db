#pragma once

// Starts a server that tells where it listens on a descriptor of its own (Xvfb's display number,
// dbus-daemon's address) and reads that first line back.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace meridel::testing {

struct ReportingChild {
    pid_t pid = -1;      // the server, a child of this process; -1 when it could not start
    std::string line;    // what it wrote before the first newline; empty on failure
    std::string failure; // why, when `line` is empty
};

// Runs `arguments` (found on PATH) with descriptor 3 open for its report, and the standard
// descriptors on /dev/null; waits at most `timeout` for the line.
ReportingChild startReportingChild(const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds timeout);

// Ends a child that startReportingChild started.
void stopReportingChild(pid_t pid);

} // namespace meridel::testing
