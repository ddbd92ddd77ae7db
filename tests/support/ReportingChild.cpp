/*
 * Starts a server with a pipe's write end as its descriptor 3, reads one line from it and later
 * ends the server with SIGTERM. The parent closes its own write end after the spawn, so a server
 * that dies shows up as end of file. A server that starts but reports nothing comes back with both
 * a `failure` and a valid `pid`, and the caller still has to stop it.
 */
#include "ReportingChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace meridel::testing {

ReportingChild startReportingChild(const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds timeout) {
    ReportingChild child;
    int pipeEnds[2];
    // Close-on-exec keeps the original ends out of the server; the copy made at descriptor 3 does
    // not inherit the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        child.failure = std::strerror(errno);
        return child;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The spawn returns its error number instead of setting errno.
    const int error = ::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        child.failure = arguments[0] + " cannot be started: " + std::strerror(error);
        // A failed spawn may leave any value here; -1 makes `stopReportingChild` do nothing.
        child.pid = -1;
        ::close(pipeEnds[0]);
        return child;
    }
    pollfd ready{pipeEnds[0], POLLIN, 0};
    std::string line;
    while (::poll(&ready, 1, static_cast<int>(timeout.count())) == 1) {
        char c = 0;
        if (::read(pipeEnds[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    ::close(pipeEnds[0]);
    if (line.empty())
        child.failure = arguments[0] + " did not report where it listens";
    child.line = line;
    return child;
}

void stopReportingChild(pid_t pid) {
    // A kill of 0 or -1 would reach a whole group of processes or more.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace meridel::testing
