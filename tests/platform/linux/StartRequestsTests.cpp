#include "processes/StartRequests.h"

#include <gtest/gtest.h>

namespace meridel::linux_platform {
namespace {

using Words = std::vector<std::string>;

// What a start was asked, read off command lines as the shapes of programs show them, with the
// command its entry (if any) gives the program.
TEST(StartRequests, TheUsersArgumentsAreWhatFollowsTheProgramLessTheEntrysOwn) {
    const struct {
        const char* name;
        Words commandLine;
        Words entryCommand;
        Words requested;
    } cases[] = {
        {"a program",
         {"/opt/app/app", "https://example.org", "a b.txt"},
         {},
         {"https://example.org", "a b.txt"}},
        {"nothing asked", {"/opt/app/app"}, {}, {}},
        {"a script through its #! line",
         {"/bin/sh", "/opt/app/run.sh", "file.txt"},
         {},
         {"file.txt"}},
        {"a script with interpreter options",
         {"/usr/bin/python3", "-u", "-E", "/opt/x/main.py", "x"},
         {},
         {"x"}},
        {"bash -c is no script",
         {"bash", "-c", "exec app", "sh", "x"},
         {},
         {"-c", "exec app", "sh", "x"}},
        {"the entry's own arguments",
         {"/usr/bin/app", "--flag", "--mode=x", "link"},
         {"/usr/bin/app", "--flag", "--mode=x"},
         {"link"}},
        {"through env",
         {"/opt/app/app", "--flag", "link"},
         {"env", "A=1", "app", "--flag"},
         {"link"}},
        {"the entry's wrapper script, before its exec",
         {"/bin/sh", "/usr/bin/chromium", "--headless", "link"},
         {"/usr/bin/chromium", "--headless"},
         {"link"}},
        {"a wrapper's flags and a reordered command line",
         {"/usr/lib/chromium/chromium", "--disable-pings", "https://entry.example", "link",
          "--headless", "--user-data-dir=/p"},
         {"/usr/bin/chromium", "--headless", "--user-data-dir=/p", "https://entry.example"},
         {"--disable-pings", "link"}},
        {"an entry for another program",
         {"/usr/bin/app", "--flag", "link"},
         {"/usr/bin/other", "--flag"},
         {"--flag", "link"}},
        {"an empty command line", {}, {"/usr/bin/app"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestedArguments(c.commandLine, c.entryCommand), c.requested) << c.name;
}

TEST(StartRequests, AnEntrysOwnArgumentsAreThoseAfterTheProgramItNames) {
    const struct {
        const char* name;
        Words entryCommand;
        const char* program;
        Words own;
    } cases[] = {
        {"plain", {"/usr/bin/app", "--flag"}, "/usr/bin/app", {"--flag"}},
        {"through env", {"env", "A=1", "app", "--flag", "x"}, "/opt/app/app", {"--flag", "x"}},
        {"by a name of its own (exec -a)",
         {"/opt/vendor/app-wrapper", "--new"},
         "/opt/vendor/app-wrapper",
         {"--new"}},
        {"not named", {"/usr/bin/other", "--flag"}, "/usr/bin/app", {}},
        {"nothing after it", {"/usr/bin/app"}, "/usr/bin/app", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entryArgumentsFor(c.entryCommand, c.program), c.own) << c.name;
}

} // namespace
} // namespace meridel::linux_platform
