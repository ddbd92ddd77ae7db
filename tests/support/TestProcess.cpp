/*
 * Starts a child program with posix_spawn and collects its end under a time limit. The constructor
 * builds the environment and argument arrays and records the pid; wait() reaps the child and keeps
 * how it ended in `ending_`; kill() and the destructor build on wait(). Once `ending_` is set,
 * neither wait() nor kill() touches the pid again, because the kernel may give a reaped pid to
 * another process.
 */
#include "TestProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace meridel::testing {

namespace {

// Decodes a waitpid status into one of the two fields: a raw 256 becomes exitStatus 1, a raw 9
// becomes signal 9.
TestProcess::Ending endingOf(int status) {
    TestProcess::Ending ending;
    if (WIFEXITED(status))
        ending.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        ending.signal = WTERMSIG(status);
    return ending;
}

} // namespace

TestProcess::TestProcess(Options options) {
    std::map<std::string, std::string> variables;
    if (!options.onlyTheseVariables)
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            const auto equals = variable.find('=');
            if (equals != std::string::npos)
                variables.emplace(variable.substr(0, equals), variable.substr(equals + 1));
        }
    for (const auto& [name, value] : options.variables)
        variables.insert_or_assign(name, value);
    // `entries` owns the text that `environment` points into, so it is filled completely first: a
    // later push_back could move the strings and leave the pointers dangling.
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (auto& entry : entries)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : options.arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The closing null counts as one element, so fewer than two means no program was given; pid_
    // stays 0 and started() reports false.
    if (argv.size() < 2)
        return;

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!options.output.empty())
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0)
        pid_ = pid;
    ::posix_spawn_file_actions_destroy(&actions);
}

TestProcess::~TestProcess() {
    if (started() && !ending_)
        kill();
}

std::optional<TestProcess::Ending> TestProcess::wait(std::chrono::milliseconds limit) {
    if (ending_ || !started())
        return ending_;
    // The pidfd tells of the end without blocking past the limit; the reap is then immediate.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd watched{pidfd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&watched, 1, static_cast<int>(limit.count()));
        while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        // `ending_` stays empty here, so a later wait() or kill() can still reap the program.
        if (ready == 0)
            return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return std::nullopt;
    ending_ = endingOf(status);
    return ending_;
}

TestProcess::Ending TestProcess::kill() {
    if (ending_ || !started())
        return ending_.value_or(Ending{});
    ::kill(pid_, SIGKILL);
    // A killed program ends at once unless the kernel holds it; bounded all the same.
    if (const auto ended = wait(std::chrono::seconds(10)))
        return *ended;
    ADD_FAILURE() << "process " << pid_ << " did not end after SIGKILL";
    return Ending{};
}

std::optional<TestProcess::Ending> runToEnd(TestProcess::Options options,
                                            std::chrono::milliseconds limit) {
    // Copied before `options` is moved away, for the messages below. On a timeout the failure is
    // recorded first, then the destructor of `process` kills and reaps the program on return.
    const std::string program = options.arguments.empty() ? "" : options.arguments.front();
    TestProcess process(std::move(options));
    if (!process.started()) {
        ADD_FAILURE() << "could not start " << program;
        return std::nullopt;
    }
    auto ending = process.wait(limit);
    if (!ending)
        ADD_FAILURE() << program << " did not end within " << limit.count() << " ms";
    return ending;
}

} // namespace meridel::testing
