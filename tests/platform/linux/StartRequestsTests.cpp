/*
 * Checks, with tables of cases, how a start is read back from what a process shows: which
 * arguments the user gave, which came from the entry's command, and which folder the start was
 * made in. The functions get plain words and paths, and the folder test also hands in its own file
 * lookup, so no process is started and no disk is read. A new shape of command line is covered by
 * adding a row.
 */
#include "processes/StartRequests.h"

#include <set>

#include <gtest/gtest.h>

namespace meridel::linux_platform {
namespace {

using Words = std::vector<std::string>;

// What a start was asked, read off command lines as the shapes of programs show them, with the
// command its entry (if any) gives the program.
TEST(StartRequests, TheUsersArgumentsAreWhatFollowsTheProgramLessTheEntrysOwn) {
    // The expected results show two ways of taking away the entry's arguments. Where both commands
    // name the same program, as with the two chromium paths, they go wherever they stand: five
    // arguments less the entry's three leave --disable-pings and link. Where the names differ, as
    // with libreoffice and oosplash, they go only as a leading run, so --calc after link stays.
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
        // What the entry's command exec'd into, given "$@": the entry gives its arguments
        // again to a start in its place.
        {"what the entry's script exec'd into",
         {"/usr/lib/libreoffice/program/oosplash", "--calc", "test.ods"},
         {"libreoffice", "--calc"},
         {"test.ods"}},
        {"through env, exec'd into another",
         {"/opt/app/real", "--flag", "link"},
         {"env", "A=1", "app", "--flag"},
         {"link"}},
        {"the entry's arguments only where they lead, in order",
         {"/usr/bin/app", "link", "--calc"},
         {"/usr/bin/other", "--calc"},
         {"link", "--calc"}},
        {"an empty command line", {}, {"/usr/bin/app"}, {}},
    };
    // A mismatch is reported under the row's name and the remaining rows still run.
    for (const auto& c : cases)
        EXPECT_EQ(requestedArguments(c.commandLine, c.entryCommand), c.requested) << c.name;
}

// The program is matched by file name as well as by full path: app after env and A=1 stands for
// /opt/app/app, and what follows it, --flag and x, is the entry's own. A command that does not
// name the program yields nothing, not its arguments.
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

// The folder a start was made in, from its working folder when first seen and the PWD its caller
// passed, over a file system of a few files.
TEST(StartRequests, TheFolderIsWhereTheStartWasMadeNotWhereAScriptWentSince) {
    // The whole file system of this test. Anything not listed, such as /home/lin/Gone, counts as
    // missing.
    const std::set<std::string> files = {"/home/lin/Documents", "/home/lin/Documents/test.ods",
                                         "/home/lin", "/usr/bin", "/tmp/work"};
    // The lookup has three answers: there, not there, and no value when it cannot tell, which
    // stands for a mount that does not respond.
    const auto exists = [&](const std::filesystem::path& path) -> std::optional<bool> {
        if (path.string().starts_with("/srv/hung"))
            return std::nullopt;
        // Normalizing works on the text alone, so the listed paths need not exist on the machine
        // that runs the test.
        return files.count(path.lexically_normal().string()) > 0;
    };
    const std::filesystem::path documents = "/home/lin/Documents";
    // The passed folder wins only for a script, which may have changed folder since, and only if
    // it is absolute and known to exist. A relative file can overrule it: test.ods is under
    // /home/lin/Documents and not under /home/lin, so the working folder is kept. Without a
    // working folder there is no answer, even when a PWD was passed.
    const struct {
        const char* name;
        std::optional<std::filesystem::path> working;
        std::optional<std::string> passed;
        Words commandLine;
        std::optional<std::filesystem::path> folder;
    } cases[] = {
        {"LibreOffice's script, seen while in a link's folder",
         "/usr/bin",
         "/home/lin/Documents",
         {"/bin/sh", "/usr/bin/libreoffice", "--calc", "test.ods"},
         documents},
        {"a script given no file",
         "/usr/bin",
         "/home/lin/Documents",
         {"/bin/sh", "/opt/run.sh"},
         documents},
        {"a program started elsewhere by a caller that is no shell",
         "/tmp/work",
         "/home/lin",
         {"/usr/bin/app"},
         "/tmp/work"},
        {"a relative file found only where the start works",
         "/home/lin/Documents",
         "/home/lin",
         {"/bin/sh", "/opt/run.sh", "test.ods"},
         documents},
        {"a passed folder that is gone",
         "/usr/bin",
         "/home/lin/Gone",
         {"/bin/sh", "/x"},
         "/usr/bin"},
        {"a passed folder that is not absolute",
         "/usr/bin",
         "Documents",
         {"/bin/sh", "/x"},
         "/usr/bin"},
        {"no PWD", "/home/lin", std::nullopt, {"/bin/sh", "/x"}, "/home/lin"},
        {"the same folder", documents, "/home/lin/Documents/", {"/usr/bin/app"}, documents},
        {"a passed folder on a hung mount",
         "/usr/bin",
         "/srv/hung",
         {"/bin/sh", "/x", "a"},
         "/usr/bin"},
        {"no working folder", std::nullopt, "/home/lin", {"/bin/sh", "/x"}, std::nullopt},
    };
    // Paths are compared part by part, so a result with a trailing slash would not equal
    // documents.
    for (const auto& c : cases)
        EXPECT_EQ(startFolder(c.working, c.passed, c.commandLine, exists), c.folder) << c.name;
}

} // namespace
} // namespace meridel::linux_platform
