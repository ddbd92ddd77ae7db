#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace meridel::testing {

VirtualDisplay::VirtualDisplay() {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        failure_ = std::strerror(errno);
        return;
    }
    // Xvfb writes the display number it chose to descriptor 3, then a newline.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<const char*> arguments = {"Xvfb",     "-displayfd", "3", "-nolisten",
                                          "tcp",      "-screen",    "0", "1280x1024x24",
                                          "-noreset", nullptr};
    const int error = ::posix_spawnp(&server_, "Xvfb", &actions, nullptr,
                                     const_cast<char**>(arguments.data()), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        failure_ = std::string("Xvfb cannot be started: ") + std::strerror(error);
        server_ = -1;
        ::close(pipeEnds[0]);
        return;
    }
    std::string number;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    while (::poll(&ready, 1, 20000) == 1) {
        char c = 0;
        if (::read(pipeEnds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(pipeEnds[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not report a display";
        return;
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (server_ <= 0)
        return;
    ::kill(server_, SIGTERM);
    int status = 0;
    while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace meridel::testing
