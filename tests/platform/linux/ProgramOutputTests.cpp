// Where started programs' output goes and how their ends are told: a log file per application
// (kept below its limit) or the journal, and the exit status or signal of a program that ended.
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "LinuxWorkspace.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"
#include "desktop/ProgramLogs.h"
#include "storage/FileIO.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TemporaryFolder;

std::string contents(const fs::path& file) {
    const auto read = readFile(file);
    return read ? read.value() : std::string();
}

// Opens the entry and waits for the end of the program it starts.
class EndedLaunch {
public:
    EndedLaunch(LinuxWorkspace& workspace, testing::EventLoop& loop, const fs::path& entry) {
        bool completed = false;
        workspace.openApplication(entry, {}, [&](RunningApplicationPointer started, auto error) {
            process = std::move(started);
            failure = std::move(error);
            completed = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return completed; }, 10s));
        if (process) {
            EXPECT_TRUE(testing::eventually([&] { return process->exitStatus().has_value(); }));
        }
    }

    RunningApplicationPointer process;
    std::optional<std::string> failure;
};

class ProgramOutput : public ::testing::Test {
protected:
    fs::path entry(const std::string& identifier, const std::string& script) {
        return folder.write("applications/" + identifier + ".desktop",
                            "[Desktop Entry]\nType=Application\nName=" + identifier +
                                "\nExec=/bin/sh -c \"" + script + "\"\n");
    }

    TemporaryFolder folder;
    testing::EventLoop loop;
    LinuxWorkspace workspace{
        loop,
        {.applicationFolders = {folder / "Applications"}, .logs = {.folder = folder / "logs"}}};
};

TEST_F(ProgramOutput, EachEndIsToldWithItsStatusOrSignal) {
    using Kind = meridel::ProcessExit::Kind;
    const struct {
        const char* script;
        Kind kind;
        int number;
        const char* signalName;
    } cases[] = {
        {"exit 3", Kind::exited, 3, ""},
        {"exit 0", Kind::exited, 0, ""},
        {"kill -SEGV \\$\\$", Kind::signalled, 11, "SIGSEGV"},
        {"exec sleep 0.3", Kind::exited, 0, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const EndedLaunch launch(workspace, loop, entry("end" + std::to_string(++index), c.script));
        ASSERT_TRUE(launch.process) << launch.failure.value_or("");
        const auto ended = launch.process->exitStatus();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->kind, c.kind);
        EXPECT_EQ(ended->number, c.number);
        EXPECT_EQ(ended->signalName, c.signalName);
        EXPECT_LT(ended->lifetime, 5s);
        EXPECT_TRUE(launch.process->isTerminated());
    }
    // Every child is reaped once its end is told.
    EXPECT_TRUE(testing::eventually([&] { return workspace.childrenWaitedFor() == 0; }));
}

TEST_F(ProgramOutput, OutputAndErrorsGoToTheApplicationsLogFile) {
    const EndedLaunch launch(workspace, loop,
                             entry("org.example.Broken", "echo to-output; echo oops >&2; exit 3"));
    ASSERT_TRUE(launch.process) << launch.failure.value_or("");
    const fs::path log = folder / "logs" / "org.example.Broken.log";
    EXPECT_EQ(launch.process->output(),
              (meridel::ProgramOutput{meridel::ProgramOutput::Kind::file, log.string()}));
    const std::string text = contents(log);
    EXPECT_NE(text.find(" org.example.Broken\n"), std::string::npos) << text;
    EXPECT_NE(text.find("to-output\n"), std::string::npos) << text;
    EXPECT_NE(text.find("oops\n"), std::string::npos) << text;
    // The log and its folder are the user's alone.
    struct stat status {};
    ASSERT_EQ(::stat(log.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder / "logs").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A second start appends, under a line of its own.
    const EndedLaunch again(workspace, loop,
                            entry("org.example.Broken", "echo second >&2; exit 3"));
    const std::string both = contents(log);
    EXPECT_EQ(both.rfind(text, 0), 0u);
    EXPECT_NE(both.find("second\n", text.size()), std::string::npos);
}

TEST(ProgramLogs, NamesStayInTheFolder) {
    const struct {
        const char* identifier;
        const char* name;
    } cases[] = {
        {"firefox-esr", "firefox-esr.log"},
        {"org.gnome.Calculator", "org.gnome.Calculator.log"},
        {"../../.bashrc", "_.._.._.bashrc.log"},
        {".hidden", "_.hidden.log"},
        {"", "_.log"},
        {"a b/c\n", "a_b_c_.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramLogs::fileName(c.identifier), c.name) << c.identifier;
        // The journal's identifier is the same name: a newline would end the stream's header.
        EXPECT_EQ(ProgramLogs::safeName(c.identifier) + ".log", c.name) << c.identifier;
    }
}

TEST(ProgramLogs, AFileThatGrowsPastItsLimitStartsAnewAndKeepsItsNewestPart) {
    TemporaryFolder folder;
    ProgramLogs logs({.folder = folder / "logs", .limit = 64});
    auto opened = logs.open("grower");
    ASSERT_TRUE(opened);
    const fs::path log = opened->where.location;
    // A program appending while the trim comes goes on at the file's new start.
    const std::string lines = std::string(60, 'a') + "\n" + std::string(60, 'b') + "\n";
    ASSERT_EQ(::write(opened->error.get(), lines.data(), lines.size()),
              static_cast<ssize_t>(lines.size()));
    logs.trim();
    const std::string kept = contents(fs::path(log.string() + ".old"));
    EXPECT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept, lines.substr(lines.size() - 64));
    EXPECT_EQ(fs::file_size(log), 0u);
    ASSERT_EQ(::write(opened->output.get(), "c\n", 2), 2);
    EXPECT_EQ(contents(log), "c\n");

    // Below the limit nothing moves; a new start trims too.
    logs.trim();
    EXPECT_EQ(contents(log), "c\n");
    ASSERT_EQ(::write(opened->output.get(), lines.data(), lines.size()),
              static_cast<ssize_t>(lines.size()));
    const auto reopened = logs.open("grower");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(contents(fs::path(log.string() + ".old")),
              (std::string("c\n") + lines).substr(lines.size() + 2 - 64));
    EXPECT_EQ(contents(log).rfind("-- ", 0), 0u);
}

// A program that goes on writing is kept below the limit while it writes, not only at the next
// start: each time its writes take the file past the limit, the file is cut back while the
// writer waits, without its ending or another start. Without the keeper the file grows to
// everything written.
TEST(ProgramLogs, AWriterIsKeptBelowTheLimitWhileItWrites) {
    TemporaryFolder folder;
    constexpr std::size_t kLimit = 64 * 1024;
    constexpr std::size_t kChunk = kLimit / 4;
    constexpr int kChunks = 64; // sixteen times the limit
    ProgramLogs logs({.folder = folder / "logs", .limit = kLimit});
    auto opened = logs.open("fast");
    ASSERT_TRUE(opened);
    const fs::path log = opened->where.location;
    const std::string chunk(kChunk, 'x');
    const auto size = [&] {
        struct stat status {};
        return ::fstat(opened->output.get(), &status) == 0
                   ? static_cast<std::uintmax_t>(status.st_size)
                   : std::uintmax_t{0};
    };
    int cuts = 0;
    for (int i = 0; i < kChunks; ++i) {
        ASSERT_EQ(::write(opened->output.get(), chunk.data(), chunk.size()),
                  static_cast<ssize_t>(chunk.size()));
        if (size() > kLimit) {
            ASSERT_TRUE(testing::eventually([&] { return size() <= kLimit; }))
                << "still " << size() << " bytes after chunk " << i;
            ++cuts;
        }
    }
    EXPECT_GE(cuts, 10);
    // What was moved aside is as private as the log, and the newest part of it.
    struct stat old {};
    ASSERT_EQ(::stat((log.string() + ".old").c_str(), &old), 0);
    EXPECT_EQ(old.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(log.string() + ".old"), kLimit);
}

// A FIFO in the log's place is no log: it is refused at once, never waited on (the open would
// otherwise hold Meridel's main thread until someone read the FIFO).
TEST(ProgramLogs, AFifoInPlaceOfTheLogIsRefusedWithoutWaiting) {
    TemporaryFolder folder;
    fs::create_directories(folder / "logs");
    ::chmod((folder / "logs").c_str(), 0700);
    const fs::path fifo = folder / "logs" / "piped.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProgramLogs logs({.folder = folder / "logs"});
    auto opened = std::async(std::launch::async, [&] { return logs.open("piped").has_value(); });
    const bool answered = opened.wait_for(10s) == std::future_status::ready;
    if (!answered) {
        // Release the waiting open so that the test can end.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        opened.wait();
        ::close(reader);
    }
    EXPECT_TRUE(answered);
    EXPECT_FALSE(opened.get());
}

TEST(ProgramLogs, ALinkInPlaceOfTheLogIsNeverFollowed) {
    TemporaryFolder folder;
    const fs::path target = folder.write("elsewhere", "keep\n");
    fs::create_directories(folder / "logs");
    ::chmod((folder / "logs").c_str(), 0700);
    fs::create_symlink(target, folder / "logs" / "linked.log");
    ProgramLogs logs({.folder = folder / "logs"});
    EXPECT_FALSE(logs.open("linked"));
    EXPECT_EQ(contents(target), "keep\n");
}

// The journal's stream header is lines of text: an identifier is given to it as the same safe
// name a log file gets, so a newline in it cannot forge the header's other fields.
TEST(ProgramOutputInJournal, TheIdentifierIsTheSafeName) {
    if (!std::getenv("MERIDEL_TEST_JOURNAL"))
        GTEST_SKIP() << "needs a journald of its own: run through tests/support/with-journald";
    ProgramLogs logs({.journal = true});
    const auto opened = logs.open("org.example\n7\n0\nForged");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->where, (meridel::ProgramOutput{meridel::ProgramOutput::Kind::journal,
                                                     "org.example_7_0_Forged"}));
}

// Run by tests/support/with-journald, which starts a journald of the test's own.
TEST(ProgramOutputInJournal, OutputAndErrorsGoToTheJournalUnderTheIdentifier) {
    const char* journal = std::getenv("MERIDEL_TEST_JOURNAL");
    if (!journal)
        GTEST_SKIP() << "needs a journald of its own: run through tests/support/with-journald";
    TemporaryFolder folder;
    testing::EventLoop loop;
    LinuxWorkspace workspace{loop,
                             {.applicationFolders = {folder / "Applications"},
                              .logs = {.folder = folder / "logs", .journal = true}}};
    const fs::path entry =
        folder.write("applications/org.example.Journal.desktop",
                     "[Desktop Entry]\nType=Application\nName=Journal\n"
                     "Exec=/bin/sh -c \"echo to-journal; echo oops-journal >&2; exit 3\"\n");
    const EndedLaunch launch(workspace, loop, entry);
    ASSERT_TRUE(launch.process) << launch.failure.value_or("");
    EXPECT_EQ(
        launch.process->output(),
        (meridel::ProgramOutput{meridel::ProgramOutput::Kind::journal, "org.example.Journal"}));
    EXPECT_EQ(launch.process->exitStatus()->number, 3);
    EXPECT_FALSE(fs::exists(folder / "logs"));
    // What journalctl shows of the identifier, with each line's priority.
    const auto read = [&] {
        const std::string command =
            "journalctl --no-pager -D " + std::string(journal) + " -t org.example.Journal -o json";
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t count = 0;
            while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                text.append(buffer, count);
            ::pclose(pipe);
        }
        return text;
    };
    std::string shown;
    EXPECT_TRUE(testing::eventually([&] {
        shown = read();
        return shown.find("oops-journal") != std::string::npos &&
               shown.find("to-journal") != std::string::npos;
    })) << shown;
    // The error output as a warning (4), the output as information (6). Each entry is a line
    // of JSON; the command line, in every entry, names both texts, so the message is looked for.
    const auto line = [&](const std::string& message) {
        const auto at = shown.find("\"MESSAGE\":\"" + message + "\"");
        const auto start = shown.rfind('\n', at);
        return shown.substr(start == std::string::npos ? 0 : start,
                            shown.find('\n', at) - (start == std::string::npos ? 0 : start));
    };
    EXPECT_NE(line("oops-journal").find("\"PRIORITY\":\"4\""), std::string::npos);
    EXPECT_NE(line("to-journal").find("\"PRIORITY\":\"6\""), std::string::npos);
}

} // namespace
} // namespace meridel::linux_platform
