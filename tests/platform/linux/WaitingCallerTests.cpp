#include "processes/WaitingCaller.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"

namespace meridel::linux_platform {
namespace {

using namespace std::chrono_literals;

// How a caller makes a start (a `sleep`), and what it does while the start runs.
enum class Terminal { none, foregroundJob, stepOfCallersJob, backgroundJob };
enum class Output { terminal, file, nullDevice, pipeTheCallerReads, pipeOfAnotherReader };
enum class Meanwhile { waitsForIt, aThreadWaitsForIt, readsItsOutput, goesOnWithOtherWork };

struct CallerCase {
    const char* name;
    Terminal terminal;
    Output output;
    Meanwhile meanwhile;
    bool awaited;
};

// The caller is a process of its own (a shell would be one): in a session of its own whose
// controlling terminal is a new pseudo-terminal where the case has one, it starts the start and
// then blocks as the case says. Everything here is async-signal-safe, as a child of a threaded
// test must be.
[[noreturn]] void runCaller(const CallerCase& c, const char* terminalName, const char* file,
                            int report) {
    ::setsid();
    int terminal = -1;
    if (c.terminal != Terminal::none) {
        terminal = ::open(terminalName, O_RDWR); // the session's controlling terminal
        ::ioctl(terminal, TIOCSCTTY, 0);
        ::signal(SIGTTOU, SIG_IGN);
    }
    int captured[2] = {-1, -1};
    if (c.output == Output::pipeTheCallerReads || c.output == Output::pipeOfAnotherReader)
        ::pipe(captured);
    const pid_t start = ::fork();
    if (start == 0) {
        if (c.terminal == Terminal::foregroundJob || c.terminal == Terminal::backgroundJob)
            ::setpgid(0, 0);
        int output = -1;
        switch (c.output) {
        case Output::terminal:
            output = terminal;
            break;
        case Output::file:
            output = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Output::nullDevice:
            output = ::open("/dev/null", O_WRONLY);
            break;
        default:
            output = captured[1];
            break;
        }
        ::dup2(output, STDOUT_FILENO);
        if (captured[0] >= 0)
            ::close(captured[0]);
        char sleep[] = "/bin/sleep";
        char seconds[] = "30";
        char* arguments[] = {sleep, seconds, nullptr};
        ::execv(sleep, arguments);
        ::_exit(127);
    }
    if (c.terminal == Terminal::foregroundJob || c.terminal == Terminal::backgroundJob)
        ::setpgid(start, start);
    if (c.terminal == Terminal::foregroundJob)
        ::tcsetpgrp(terminal, start);
    if (captured[1] >= 0)
        ::close(captured[1]);
    // The other reader of the pipe: a process of the caller's that holds its end for good.
    if (c.output == Output::pipeOfAnotherReader && ::fork() == 0) {
        ::pause();
        ::_exit(0);
    }
    if (c.output == Output::pipeOfAnotherReader)
        ::close(captured[0]);
    ::write(report, &start, sizeof start);
    ::close(report);
    char buffer[16];
    switch (c.meanwhile) {
    case Meanwhile::waitsForIt:
        ::waitpid(start, nullptr, 0);
        break;
    case Meanwhile::aThreadWaitsForIt: {
        // A thread made with clone itself: the caller is the child of a threaded test.
        static char stack[64 * 1024];
        static pid_t awaited;
        awaited = start;
        ::clone(
            [](void*) -> int {
                ::waitpid(awaited, nullptr, 0);
                return 0;
            },
            stack + sizeof stack,
            CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM,
            nullptr);
        ::pause();
        break;
    }
    case Meanwhile::readsItsOutput:
        while (::read(captured[0], buffer, sizeof buffer) > 0) {
        }
        break;
    case Meanwhile::goesOnWithOtherWork:
        ::pause();
        break;
    }
    ::_exit(0);
}

// What tells them apart is the terminal's foreground and who leads it, and where the output
// goes: a user who types a program's name runs a job of its own writing to the terminal; a
// script converting a document runs it as one of its steps, or captures what it prints.
const CallerCase kCallerCases[] = {
    {"aCommandTheUserTypedInATerminal", Terminal::foregroundJob, Output::terminal,
     Meanwhile::waitsForIt, false},
    {"aStepOfAScriptRunInATerminal", Terminal::stepOfCallersJob, Output::terminal,
     Meanwhile::waitsForIt, true},
    {"aTypedCommandWhoseOutputGoesToAFile", Terminal::foregroundJob, Output::file,
     Meanwhile::waitsForIt, true},
    {"aBackgroundJob", Terminal::backgroundJob, Output::terminal, Meanwhile::goesOnWithOtherWork,
     false},
    {"outputCapturedByTheCaller", Terminal::none, Output::pipeTheCallerReads,
     Meanwhile::readsItsOutput, true},
    {"aPipelineTheCallerWaitsFor", Terminal::none, Output::pipeOfAnotherReader,
     Meanwhile::waitsForIt, true},
    {"aPipelineAThreadOfTheCallerWaitsFor", Terminal::none, Output::pipeOfAnotherReader,
     Meanwhile::aThreadWaitsForIt, true},
    // A desktop's launcher, or a test runner whose output the child inherits.
    {"aPipeTheCallerOnlyWritesTo", Terminal::none, Output::pipeOfAnotherReader,
     Meanwhile::goesOnWithOtherWork, false},
    {"aCallerWaitingForAStartWhoseOutputIsDiscarded", Terminal::none, Output::nullDevice,
     Meanwhile::waitsForIt, false},
    {"aSessionLogFile", Terminal::none, Output::file, Meanwhile::waitsForIt, false},
};

class AwaitedByCaller : public ::testing::TestWithParam<CallerCase> {};

TEST_P(AwaitedByCaller, FollowsTheRules) {
    const CallerCase& c = GetParam();
    testing::TemporaryFolder folder;
    const std::string file = (folder / "output.log").string();
    const int pseudoTerminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pseudoTerminal, 0);
    ASSERT_EQ(::grantpt(pseudoTerminal), 0);
    ASSERT_EQ(::unlockpt(pseudoTerminal), 0);
    const std::string terminalName = ::ptsname(pseudoTerminal);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        ::close(report[0]);
        runCaller(c, terminalName.c_str(), file.c_str(), report[1]);
    }
    ::close(report[1]);
    pid_t start = 0;
    const bool told = ::read(report[0], &start, sizeof start) == sizeof start;
    ::close(report[0]);
    const auto cleanUp = [&] {
        if (start > 0)
            ::kill(start, SIGKILL);
        ::kill(-caller, SIGKILL); // the caller's session's group, its other reader included
        ::kill(caller, SIGKILL);
        ::waitpid(caller, nullptr, 0);
        ::close(pseudoTerminal);
    };
    if (!told) {
        cleanUp();
        FAIL() << "the caller did not start its start";
    }
    const ProcFs procFs;
    // Settled: the start runs sleep, the caller sleeps in what it does meanwhile.
    const bool settled = testing::eventually([&] {
        const auto stat = procFs.stat(start);
        const auto callerStat = procFs.stat(caller);
        return stat && stat->name == "sleep" && callerStat && callerStat->state == 'S' &&
               procFs.waitChannel(caller).has_value();
    });
    std::this_thread::sleep_for(50ms);
    const bool awaited = isAwaitedByCaller(procFs, start);
    cleanUp();
    ASSERT_TRUE(settled);
    EXPECT_EQ(awaited, c.awaited);
}

INSTANTIATE_TEST_SUITE_P(Cases, AwaitedByCaller, ::testing::ValuesIn(kCallerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessStat, TellsTheProcessGroupSessionAndTerminal) {
    const auto stat = parseProcessStat("42 (a b) S 7 40 30 34817 40 4194560 0 0 0 0 0 0 0 0 20 0 "
                                       "1 0 123 0 0");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->processGroup, 40);
    EXPECT_EQ(stat->session, 30);
    EXPECT_EQ(stat->terminal, 34817);
    EXPECT_EQ(stat->terminalForeground, 40);
    const auto detached = parseProcessStat("42 (x) S 1 42 42 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 "
                                           "1 0 123 0 0");
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->terminal, 0);
    EXPECT_EQ(detached->terminalForeground, -1);
}

} // namespace
} // namespace meridel::linux_platform
