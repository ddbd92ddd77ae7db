/*
 * Checks how autostart is switched on, switched off and read back through desktop entries in the
 * user's and the system's configuration folders. The fixture points XDG_CONFIG_HOME and
 * XDG_CONFIG_DIRS into a temporary folder, so the tests neither see nor change the real settings.
 * The state lives only in those files: the tests write entries by hand or through enable and
 * disable, then ask isEnabled what they add up to.
 */
#include "entries/AutostartEntry.h"

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

class AutostartEntryTest : public ::testing::Test {
protected:
    // Must come first, because the initializers of the members below build their paths from it.
    TemporaryFolder folder;
    testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (folder / "config").c_str()};
    // The first folder is never created, so a system entry is found only if the search goes on to
    // the second one.
    std::string systemFolders = (folder / "none").string() + ":" + (folder / "system").string();
    testing::ScopedEnvironment systemConfig{"XDG_CONFIG_DIRS", systemFolders.c_str()};
};

TEST_F(AutostartEntryTest, IsWrittenToStartTheProgramInTheBackgroundAndRemoved) {
    EXPECT_EQ(AutostartEntry::location(), folder / "config/autostart/com.meridel.Meridel.desktop");
    EXPECT_FALSE(AutostartEntry::isEnabled());
    // The last folder name holds the characters that are special in an Exec line. Its "%f" would
    // be read as a field code and vanish if the percent sign were not escaped.
    for (const char* name : {"Meridel", "with space/Meridel", "a$b\"c\\d`e%f/Meridel"}) {
        SCOPED_TRACE(name);
        const fs::path program = folder.write(std::string("programs/") + name, "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
        ASSERT_TRUE(AutostartEntry::enable(program));
        EXPECT_TRUE(AutostartEntry::isEnabled());
        const auto read = readDesktopEntry(*AutostartEntry::location(), {});
        ASSERT_TRUE(read);
        EXPECT_TRUE(read.value().noDisplay);
        const std::string exec = read.value().exec;
        const auto command = expandDesktopExec(exec, {});
        ASSERT_TRUE(command);
        // A full round trip: reading and expanding the entry must undo all escaping and give back
        // exactly two arguments, even for a path with a space.
        EXPECT_EQ(*command, (std::vector<std::string>{program.string(), "--autostart"}));
    }
    ASSERT_TRUE(AutostartEntry::disable());
    EXPECT_FALSE(AutostartEntry::isEnabled());
    EXPECT_FALSE(fs::exists(*AutostartEntry::location()));
    EXPECT_TRUE(AutostartEntry::disable()); // nothing there is no failure
}

TEST_F(AutostartEntryTest, AnEntrySwitchedOffByTheDesktopIsOff) {
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        folder.write("config/autostart/com.meridel.Meridel.desktop",
                     std::string("[Desktop Entry]\nType=Application\nExec=meridel\n") + off);
        // The entry exists and has no TryExec, so only its last line can switch it off.
        EXPECT_FALSE(AutostartEntry::isEnabled()) << off;
    }
}

// The package's entry for everyone starts Meridel until the user turns it off, which hides it
// with a user entry; turning it on again starts it anew.
TEST_F(AutostartEntryTest, TheSystemsEntryCountsUntilTheUserHidesIt) {
    EXPECT_EQ(AutostartEntry::systemLocation(), std::nullopt);
    folder.write("system/autostart/com.meridel.Meridel.desktop",
                 "[Desktop Entry]\nType=Application\nExec=meridel --autostart\n");
    EXPECT_EQ(AutostartEntry::systemLocation(),
              folder / "system/autostart/com.meridel.Meridel.desktop");
    EXPECT_TRUE(AutostartEntry::isEnabled());

    ASSERT_TRUE(AutostartEntry::disable());
    EXPECT_FALSE(AutostartEntry::isEnabled());
    EXPECT_TRUE(fs::exists(folder / "system/autostart/com.meridel.Meridel.desktop"));
    // The system's file stays in place, so switching off has to leave a user entry that overrides
    // it; with no system entry, as in the first test, the user's file is removed instead.
    ASSERT_TRUE(fs::exists(*AutostartEntry::location()));

    ASSERT_TRUE(AutostartEntry::enable("/bin/sh"));
    EXPECT_TRUE(AutostartEntry::isEnabled());
    // Enabling replaced the hiding entry, so this must hide the system's entry again. Merely
    // deleting the user's file would bring autostart back.
    ASSERT_TRUE(AutostartEntry::disable());
    EXPECT_FALSE(AutostartEntry::isEnabled());
}

// The package's entry outlives a package removed without purging; its TryExec then names a
// program that is gone, and the entry starts nothing.
TEST_F(AutostartEntryTest, AnEntryWhoseTryExecProgramIsGoneIsOff) {
    const struct {
        const char* tryExec;
        bool enabled;
    } cases[] = {
        {"/bin/sh", true},
        {"sh", true}, // found on PATH
        {"/nonexistent/meridel", false},
        {"meridel-not-installed-anywhere", false},
    };
    for (const auto& test : cases) {
        // Each turn rewrites the same file, so the result depends on that case's TryExec alone.
        folder.write("system/autostart/com.meridel.Meridel.desktop",
                     std::string("[Desktop Entry]\nType=Application\nTryExec=") + test.tryExec +
                         "\nExec=meridel --autostart\n");
        EXPECT_EQ(AutostartEntry::isEnabled(), test.enabled) << test.tryExec;
    }
    // The user's own entry names the program it starts as its TryExec too.
    ASSERT_TRUE(AutostartEntry::enable("/nonexistent/Meridel"));
    EXPECT_FALSE(AutostartEntry::isEnabled());
    ASSERT_TRUE(AutostartEntry::enable("/bin/sh"));
    EXPECT_TRUE(AutostartEntry::isEnabled());
}

TEST_F(AutostartEntryTest, AFolderThatCannotBeMadeIsReported) {
    // A plain file in the folder's place makes creating the folder fail whatever the user's
    // permissions are, even for root.
    folder.write("config/autostart", "a file where the folder should be");
    const auto enabled = AutostartEntry::enable("/usr/bin/meridel");
    ASSERT_FALSE(enabled);
    EXPECT_FALSE(enabled.error().empty());
}

} // namespace
} // namespace meridel::linux_platform
