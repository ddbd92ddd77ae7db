/*
 * Runs a callback in a forked child without superuser rights and carries its text back through a
 * pipe. The child marks a real result with "ran: ", which lets the parent tell it from a failed
 * setup or a silent death. The parent reads until the pipe ends or the deadline passes, then reaps
 * the child in both cases.
 */
#include "Unprivileged.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meridel::testing {

namespace {

constexpr uid_t kNobody = 65534;

void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

std::string runUnprivileged(const std::function<std::string()>& body,
                            std::chrono::seconds timeout) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        ::close(pipe[0]);
        std::string result;
        // The groups and the gid go before the uid, since giving up uid 0 also takes away the
        // right to change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            result = "could not become the unprivileged user";
        else if (::geteuid() == 0)
            result = "still the superuser";
        else
            result = "ran: " + body();
        writeAll(pipe[1], result);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Recomputed on each pass, so the timeout bounds the whole exchange, not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipe[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            output = "timed out";
            break;
        }
        char buffer[4096];
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        // Zero means every write end is closed, which can only happen because the parent closed
        // its own copy above.
        if (count <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    if (output == "timed out")
        return output;
    if (!output.starts_with("ran: "))
        return output.empty() ? "the child ended without reporting" : output;
    // Drops the five characters of "ran: "; a bare "ran: " becomes the empty text that means
    // success.
    return output.substr(5);
}

} // namespace meridel::testing
