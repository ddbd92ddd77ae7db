#include "processes/ProcessSnapshot.h"

#include <gtest/gtest.h>

#include "FakeProc.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcess;

// A look reads each fact of a process once: the rules asking about a process, its ancestors and
// its unit all see the same process, even while it changes.
TEST(ProcessSnapshot, ReadsEachFactOnceInALook) {
    const testing::FakeProc proc;
    const fs::path program = proc.folder().write("opt/editor/editor", "ELF");
    FakeProcess editor{.pid = 10,
                       .program = program.string(),
                       .arguments = {"editor", "a.txt"},
                       .name = "editor",
                       .environment = std::string("PWD=/home/lin\0MERIDEL_MANAGED=m1", 32)};
    proc.write(editor);
    const ProcFs procFs = proc.procFs();
    ProcessSnapshot look(procFs);
    ASSERT_TRUE(look.read(10));
    EXPECT_EQ(look.arguments(10), (std::vector<std::string>{"editor", "a.txt"}));
    EXPECT_EQ(look.environmentValue(10, "PWD"), "/home/lin");
    EXPECT_EQ(look.processIds(), std::vector<pid_t>{10});

    editor.arguments = {"editor", "b.txt"};
    editor.environment = "PWD=/tmp";
    editor.parent = 7;
    proc.write(editor);
    proc.write({.pid = 11, .program = program.string()});
    EXPECT_EQ(look.read(10)->stat.parent, 1);
    EXPECT_EQ(look.arguments(10)[1], "a.txt");
    EXPECT_EQ(look.environmentValue(10, "PWD"), "/home/lin");
    EXPECT_EQ(look.environmentValue(10, "MERIDEL_MANAGED"), "m1");
    EXPECT_EQ(look.processIds(), std::vector<pid_t>{10});

    ProcessSnapshot next(procFs);
    EXPECT_EQ(next.read(10)->stat.parent, 7);
    EXPECT_EQ(next.arguments(10)[1], "b.txt");
    EXPECT_EQ(next.environmentValue(10, "PWD"), "/tmp");
    EXPECT_EQ(next.processIds(), (std::vector<pid_t>{10, 11}));
}

struct KeptCase {
    const char* name;
    // What happens to the process between the two looks.
    bool execs;          // it runs another program
    bool hasNotExecuted; // at the first look it was a fork still running its parent's program
    bool replaced;       // it ended and a new process took its id
    bool kept;           // the second look sees the first look's environment
};

// What a process keeps until its next exec is read once for as long as it runs that program;
// a fork before its exec, a new program and a new process are read anew.
const KeptCase kKeptCases[] = {
    {"theSameProcessAndProgram", false, false, false, true},
    {"afterAnExec", true, false, false, false},
    {"aForkBeforeItsExec", false, true, false, false},
    {"aNewProcessUnderTheSameId", false, false, true, false},
};

class KeptFacts : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptFacts, LastUntilTheNextExec) {
    const KeptCase& c = GetParam();
    const testing::FakeProc proc;
    const fs::path shell = proc.folder().write("bin/sh", "ELF");
    const fs::path program = proc.folder().write("opt/editor/editor", "ELF");
    FakeProcess process{.pid = 10,
                        .program = shell.string(),
                        .name = "sh",
                        .environment = "MERIDEL_MANAGED=first",
                        .flags = c.hasNotExecuted ? 0x40u : 0u};
    proc.write(process);
    const ProcFs procFs = proc.procFs();
    const auto kept = std::make_shared<KeptProcessFacts>();
    {
        ProcessSnapshot look(procFs, kept);
        EXPECT_EQ(look.environmentValue(10, "MERIDEL_MANAGED"), "first");
    }
    process.environment = "MERIDEL_MANAGED=second";
    process.flags = 0;
    if (c.execs) {
        process.program = program.string();
        process.name = "editor";
    }
    if (c.replaced)
        process.startTicks = 500;
    proc.write(process);
    ProcessSnapshot look(procFs, kept);
    EXPECT_EQ(look.environmentValue(10, "MERIDEL_MANAGED"), c.kept ? "first" : "second");
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptFacts, ::testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A desktop may move a start into its unit a moment after the exec: not being in a unit is never
// kept, being in one is; a process that ended is forgotten.
TEST(KeptFacts, KeepAUnitOnlyOnceTheProcessIsInOne) {
    const testing::FakeProc proc;
    const fs::path program = proc.folder().write("opt/editor/editor", "ELF");
    FakeProcess process{.pid = 10, .program = program.string(), .name = "editor"};
    proc.write(process);
    const ProcFs procFs = proc.procFs();
    const auto kept = std::make_shared<KeptProcessFacts>();
    EXPECT_EQ(ProcessSnapshot(procFs, kept).desktopUnit(10), std::nullopt);

    const std::string unit = "app-gnome-org.example.Editor-4242.scope";
    process.cgroup = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit + "\n";
    proc.write(process);
    const auto found = ProcessSnapshot(procFs, kept).desktopUnit(10);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->unit, unit);
    EXPECT_EQ(found->applicationId, "org.example.Editor");

    process.cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n";
    proc.write(process);
    EXPECT_EQ(ProcessSnapshot(procFs, kept).desktopUnit(10), found);
    kept->forgetEnded({});
    EXPECT_EQ(ProcessSnapshot(procFs, kept).desktopUnit(10), std::nullopt);
}

} // namespace
} // namespace meridel::linux_platform
