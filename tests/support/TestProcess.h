#pragma once

// Programs a test starts itself, with a time limit on every wait, so that a program that hangs
// (the injected library, a writer, a helper) fails its test instead of holding the run.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace meridel::testing {

class TestProcess {
public:
    struct Options {
        // arguments[0] is the program; never run through a shell.
        std::vector<std::string> arguments;
        // Added to this process's environment, replacing variables of the same name; with
        // `onlyTheseVariables`, the whole environment.
        std::map<std::string, std::string> variables = {};
        bool onlyTheseVariables = false;
        // Where the standard output goes; this process's own when empty.
        std::filesystem::path output = {};
    };

    // How the program ended: its exit status, or the signal that ended it.
    struct Ending {
        std::optional<int> exitStatus;
        std::optional<int> signal;
        bool exitedWith(int status) const { return exitStatus == status; }
    };

    static constexpr std::chrono::milliseconds kDefaultLimit{10000};

    // Starts the program; `started()` is false when it could not be.
    explicit TestProcess(Options options);
    // A program still running when the test is done is killed and reaped.
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits for the end, at most `limit`; none when the limit passed (the program keeps running).
    std::optional<Ending> wait(std::chrono::milliseconds limit = kDefaultLimit);
    // Sends SIGKILL and reaps the program; how it ended.
    Ending kill();

private:
    pid_t pid_ = 0;
    std::optional<Ending> ending_;
};

// Runs a program to its end within `limit`; past it, the program is killed and the test fails.
// None when it could not start or did not end in time.
std::optional<TestProcess::Ending>
runToEnd(TestProcess::Options options,
         std::chrono::milliseconds limit = TestProcess::kDefaultLimit);

} // namespace meridel::testing
