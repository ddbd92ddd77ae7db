#pragma once

// The report file of the stand-in programs (a window, a bus application): one word a line of what
// happened to them, written with write(2) so that a signal handler may write too.

#include <string>
#include <unistd.h>

namespace meridel::testing::report {

inline int& file() {
    static int fd = -1;
    return fd;
}

inline void note(const char* word) {
    const std::string line = std::string(word) + "\n";
    (void)!::write(file(), line.data(), line.size());
}

// SIGTERM's handler: "terminated", and the status of a program ended by it.
inline void noteTerminated(int) {
    const char line[] = "terminated\n";
    (void)!::write(file(), line, sizeof line - 1);
    ::_exit(143);
}

} // namespace meridel::testing::report
