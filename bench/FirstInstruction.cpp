// The program of the routed start benchmark's entry (RoutedStartBench.cpp): the first thing its
// main does is read CLOCK_MONOTONIC; it then writes the reading, its process, its parent, its TZ
// and its last argument to a FIFO beside it, and waits until the benchmark ends it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);

    // The FIFOs are beside the program: `first-instructions` for the report, `lifeline` held
    // open for writing by the benchmark while it runs.
    char folder[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", folder, sizeof folder - 64);
    if (length <= 0)
        return 1;
    folder[length] = '\0';
    if (char* slash = std::strrchr(folder, '/'))
        *slash = '\0';
    const char* zone = std::getenv("TZ");
    char report[PIPE_BUF];
    const int size = std::snprintf(report, sizeof report, "%lld %d %d %s %s\n",
                                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                   static_cast<int>(::getpid()), static_cast<int>(::getppid()),
                                   zone && *zone ? zone : "-", argc > 1 ? argv[argc - 1] : "-");
    char path[PATH_MAX + 32];
    std::snprintf(path, sizeof path, "%s/first-instructions", folder);
    // Whole in one write (at most PIPE_BUF bytes), never waiting for a reader that is not there.
    if (const int fifo = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC); fifo >= 0) {
        if (size > 0 && size < static_cast<int>(sizeof report))
            (void)!::write(fifo, report, static_cast<size_t>(size));
        ::close(fifo);
    }
    // Until no writer holds the lifeline (at once when none does): so a stand-in never outlives
    // the benchmark, however it ends. SIGTERM or SIGKILL end it before that.
    std::snprintf(path, sizeof path, "%s/lifeline", folder);
    const int lifeline = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (lifeline < 0)
        return 0;
    ::fcntl(lifeline, F_SETFL, 0);
    char byte = 0;
    while (::read(lifeline, &byte, 1) < 0 && errno == EINTR) {
    }
    return 0;
}
