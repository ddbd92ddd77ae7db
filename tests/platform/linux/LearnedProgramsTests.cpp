/*
 * Checks the stored list of learned programs, both as a file and as a ProcessTable uses it. The
 * first two tests call the read, write and filter functions directly. The last one seeds a file,
 * points a table at it and asks which desktop entry a fake process belongs to. Reading yields the
 * accepted programs plus a writable flag, and that flag separates a missing or filtered file from
 * a broken one. Every path lies in a temporary folder or is only compared as text, so no installed
 * application is needed.
 */
#include "processes/LearnedPrograms.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "FakeProc.h"
#include "TemporaryFolder.h"
#include "base/CanonicalPath.h"
#include "processes/ProcessTable.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Returns the raw text, so a test can tell an untouched file from one rewritten with equivalent
// JSON. A file that cannot be opened gives an empty string.
std::string contents(const fs::path& file) {
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(LearnedPrograms, AreReadBackAsWrittenAndABrokenFileIsReportedAndKept) {
    TemporaryFolder folder;
    // Neither parent folder exists yet, so the write below has to create them.
    const fs::path file = folder / "state/Meridel/learned-programs.json";
    EXPECT_TRUE(readLearnedPrograms(file).programs.empty()) << "no file yet";
    EXPECT_TRUE(readLearnedPrograms(file).writable);
    // The first stamp is above 2^53 and odd, so passing it through a double would change its last
    // digits and fail the comparison.
    const std::vector<LearnedProgram> programs{
        {"/usr/share/applications/chat.desktop", "/opt/chat/bin/chat", 1765900000123456789},
        {"/home/lin/Applications/Notes.app", "/opt/notes/notes", 0}};
    ASSERT_TRUE(writeLearnedPrograms(file, programs));
    EXPECT_EQ(readLearnedPrograms(file).programs, programs);
    // The mask drops the set-id and sticky bits. What remains must be exactly 0700, with nothing
    // for group or others.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // In order: unparsable text, another version, no program list, a relative application path,
    // and a record without its program. One malformed record spoils the whole file.
    const char* broken[] = {
        "not json",
        R"({"version": 2, "programs": []})",
        R"({"version": 1})",
        R"({"version": 1, "programs": [{"application": "chat.desktop", "program": "/x"}]})",
        R"({"version": 1, "programs": [{"application": "/a.desktop"}]})",
    };
    for (const char* text : broken) {
        folder.write("state/Meridel/learned-programs.json", text);
        const auto read = readLearnedPrograms(file);
        EXPECT_TRUE(read.programs.empty()) << text;
        EXPECT_FALSE(read.writable) << text;
        EXPECT_EQ(contents(file), text);
    }
}

// Only an application's own program may be learned: never a shell, an interpreter, a runtime,
// or a tool of the system's command folders, which the user runs too. The file is filtered
// the same way when read back.
TEST(LearnedPrograms, AreNeverShellsRuntimesOrCommonTools) {
    // Folder and name both count. Programs under /usr/lib pass, while java and node are refused
    // even under /opt. The git path has to be normalized first, as its parent reads
    // "/usr/bin/../bin".
    const struct {
        const char* program;
        bool learnable;
    } cases[] = {
        {"/opt/chat/bin/chat", true},
        {"/usr/lib/firefox-esr/firefox-esr", true},
        {"/usr/lib/libreoffice/program/soffice.bin", true},
        {"/home/lin/.local/share/JetBrains/Toolbox/bin/jetbrains-toolbox", true},
        {"/usr/bin/sleep", false},
        {"/usr/bin/ssh", false},
        {"/bin/bash", false},
        {"/usr/bin/python3", false},
        {"/usr/local/bin/tool", false},
        {"/usr/bin/../bin/git", false},
        {"/opt/runtime/bin/java", false},
        {"/opt/app/node", false},
        {"relative/program", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLearnableProgram(c.program), c.learnable) << c.program;

    TemporaryFolder folder;
    const fs::path file = folder.write(
        "learned-programs.json",
        R"({"version": 1, "programs": [)"
        R"({"application": "/usr/share/applications/chat.desktop", "program": "/usr/bin/bash"},)"
        R"({"application": "/usr/share/applications/chat.desktop", "program": "/opt/chat/chat"},)"
        R"({"application": "/usr/share/applications/ide.desktop", "program": "/usr/bin/python3"}]})");
    // Unlike a malformed record, a refused program costs only its own record: of three, the chat
    // one stays, its absent stamp read as 0.
    const auto read = readLearnedPrograms(file);
    EXPECT_TRUE(read.writable);
    EXPECT_EQ(read.programs, (std::vector<LearnedProgram>{
                                 {"/usr/share/applications/chat.desktop", "/opt/chat/chat", 0}}));
}

// A program learned for an entry is that entry's after a restart (a new table reading the file),
// until the entry changes; a broken file is never overwritten.
TEST(LearnedPrograms, KnowAnEntrysProgramUntilTheEntryChanges) {
    TemporaryFolder root;
    const fs::path program = root.write("opt/chat/bin/chat", "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    // Exec names a launcher rather than the running program, so the link between them comes from
    // the learned file.
    const fs::path entry =
        root.write("applications/chat.desktop", "[Desktop Entry]\nType=Application\nName=Chat\n"
                                                "Exec=/opt/chat/launch %U\n");
    const fs::path location = canonicalBundlePath(entry);
    const testing::FakeProc proc;
    proc.write({.pid = 10, .program = program.string(), .arguments = {"chat"}, .name = "chat"});
    const fs::path file = root / "state/learned-programs.json";
    ASSERT_TRUE(writeLearnedPrograms(
        file, {{location, fs::canonical(program), modificationStamp(location)}}));

    // A process the table does not find and one without an owner both give nullopt.
    const auto ownerOf10 = [&](ProcessTable& table) -> std::optional<fs::path> {
        const auto handle = table.find(10);
        return handle ? handle->bundleURL() : std::nullopt;
    };
    {
        ProcessTable table(proc.procFs(), ::getuid());
        table.setKnownBundles({entry});
        table.setLearnedProgramsFile(file);
        EXPECT_EQ(ownerOf10(table), location);

        // The entry is edited (its command may run another program now): learned again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The pause gives the rewritten entry a later modification time, so it no longer matches
        // the recorded stamp.
        root.write("applications/chat.desktop", "[Desktop Entry]\nType=Application\nName=Chat\n"
                                                "Exec=/opt/chat/launch-new %U\n");
        table.relearnKnownPrograms();
        EXPECT_EQ(ownerOf10(table), std::nullopt);
        EXPECT_TRUE(table.learnedPrograms().empty());
        // The record must leave the file too, or the next table would read it back.
        EXPECT_TRUE(readLearnedPrograms(file).programs.empty());
    }

    // A broken file is reported and kept as it is.
    root.write("state/learned-programs.json", "{ broken");
    // The first table is already destroyed, so this one meets the broken file as a fresh start
    // would.
    ProcessTable table(proc.procFs(), ::getuid());
    table.setKnownBundles({entry});
    table.setLearnedProgramsFile(file);
    // This same call rewrote the file above when it dropped the stale record.
    table.relearnKnownPrograms();
    EXPECT_EQ(contents(file), "{ broken");
}

} // namespace
} // namespace meridel::linux_platform
