/*
 * Checks how desktop entry files are read, why some are refused, and how files and identifiers map
 * to each other across the data folders. The tests write small entries below a user and a system
 * folder and pass both, user first, to the functions under test. Reading gives either a filled
 * entry or one problem value, while a look-up gives a path or nothing. The last test covers how
 * the list of folders itself is derived from the environment.
 */
#include "entries/DesktopEntry.h"

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

class DesktopEntryTest : public ::testing::Test {
protected:
    // Adds the group header, without which an entry can't be read. A test that needs a file
    // without the header writes through the folder directly.
    fs::path write(const std::string& relative, const std::string& body) {
        return folder.write(relative, "[Desktop Entry]\n" + body);
    }

    TemporaryFolder folder;
    // The order is the precedence: an entry in the user's folder hides one with the same
    // identifier in the system's.
    std::vector<fs::path> dataFolders{folder / "user", folder / "system"};
};

TEST_F(DesktopEntryTest, ReadsWhatMeridelNeedsInTheUsersLanguage) {
    const auto file = write("system/applications/org.example.Clock.desktop",
                            "Type=Application\nName=Clock\nName[zh_CN]=时钟\n"
                            "GenericName=World Clock\nGenericName[zh_CN]=世界时钟\n"
                            "Icon=org.example.Clock\nExec=/bin/sh -c \"sleep 1\" %U\n"
                            "Path=/tmp\nTerminal=true\nDBusActivatable=true\n"
                            "X-Flatpak=org.example.Clock\nNoDisplay=true\n");
    {
        // The language is read from the environment at the time of the call, so the same file
        // gives other names further down.
        const testing::ScopedEnvironment language("LANGUAGE", "zh_CN");
        const auto entry = readDesktopEntry(file, dataFolders);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry.value().name, "时钟");
        EXPECT_EQ(entry.value().genericName, "世界时钟");
    }
    // The file has no en_US names, so the plain Name and GenericName are used.
    const testing::ScopedEnvironment language("LANGUAGE", "en_US");
    const auto read = readDesktopEntry(file, dataFolders);
    ASSERT_TRUE(read);
    const DesktopEntry& entry = read.value();
    EXPECT_EQ(entry.path, file);
    EXPECT_EQ(entry.identifier, "org.example.Clock");
    EXPECT_EQ(entry.name, "Clock");
    EXPECT_EQ(entry.genericName, "World Clock");
    EXPECT_EQ(entry.icon, "org.example.Clock");
    // The command is kept unexpanded, with its quotes and the %U code; splitting and expanding are
    // separate steps.
    EXPECT_EQ(entry.exec, "/bin/sh -c \"sleep 1\" %U");
    EXPECT_EQ(entry.workingFolder, fs::path("/tmp"));
    EXPECT_TRUE(entry.terminal);
    EXPECT_TRUE(entry.dbusActivatable);
    EXPECT_TRUE(entry.noDisplay);
    EXPECT_EQ(entry.flatpakId, "org.example.Clock");

    // Without a name the file names it.
    const auto unnamed = write("user/applications/unnamed.desktop", "Type=Application\nExec=sh\n");
    EXPECT_EQ(readDesktopEntry(unnamed, dataFolders).value().name, "unnamed");
}

TEST_F(DesktopEntryTest, SaysWhyAnEntryCannotBeManaged) {
    // Each body is meant to fail for one reason. The hidden entry has a working command, and
    // "missing try" has an Exec program that exists, so only its TryExec can be at fault. With
    // "only files", %U expands to nothing and leaves no program to run.
    const struct {
        const char* name;
        std::string body;
        DesktopEntryProblem problem;
    } cases[] = {
        {"link", "Type=Link\nName=L\nURL=https://example.org\n",
         DesktopEntryProblem::notAnApplication},
        {"no type", "Name=N\nExec=sh\n", DesktopEntryProblem::notAnApplication},
        {"hidden", "Type=Application\nName=H\nExec=sh\nHidden=true\n",
         DesktopEntryProblem::notAnApplication},
        {"no exec", "Type=Application\nName=E\n", DesktopEntryProblem::noCommand},
        {"open quote", "Type=Application\nName=Q\nExec=sh \"-c\n", DesktopEntryProblem::noCommand},
        {"only files", "Type=Application\nName=F\nExec=%U\n", DesktopEntryProblem::noCommand},
        {"missing program", "Type=Application\nName=M\nExec=meridel-no-such-program %u\n",
         DesktopEntryProblem::programMissing},
        {"missing path", "Type=Application\nName=P\nExec=/nonexistent/app\n",
         DesktopEntryProblem::programMissing},
        {"missing try", "Type=Application\nName=T\nExec=sh\nTryExec=/nonexistent/app\n",
         DesktopEntryProblem::programMissing},
    };
    for (const auto& c : cases) {
        const auto file = write(std::string("user/applications/") + c.name + ".desktop", c.body);
        const auto read = readDesktopEntry(file, dataFolders);
        // Stops the test before error() is asked of a result that holds an entry.
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), c.problem) << c.name;
    }
    EXPECT_EQ(readDesktopEntry(folder / "user/applications/absent.desktop", dataFolders).error(),
              DesktopEntryProblem::unreadable);
    const auto garbage = folder.write("user/applications/garbage.desktop", "\x01\x02 no group");
    EXPECT_EQ(readDesktopEntry(garbage, dataFolders).error(), DesktopEntryProblem::unreadable);
    // The content is a valid entry; the file is refused for its name, which doesn't end in
    // .desktop.
    const auto other = write("user/applications/app.txt", "Type=Application\nName=A\nExec=sh\n");
    EXPECT_EQ(readDesktopEntry(other, dataFolders).error(), DesktopEntryProblem::unreadable);
}

TEST_F(DesktopEntryTest, IdentifiersAndLookUpFollowTheFolderOrder) {
    const auto system = write("system/applications/editor.desktop", "Type=Application\nExec=sh\n");
    const auto user = write("user/applications/editor.desktop", "Type=Application\nExec=sh\n");
    const auto nested =
        write("system/applications/kde4/writer.desktop", "Type=Application\nExec=sh\n");
    // Folders below applications become part of the identifier, joined by hyphens:
    // kde4/writer.desktop gives kde4-writer.
    EXPECT_EQ(desktopFileIdentifier(nested, dataFolders), "kde4-writer");
    // Outside the data folders there is no base to count from, so only the file name without its
    // ending remains.
    EXPECT_EQ(desktopFileIdentifier(folder / "elsewhere/tool.desktop", dataFolders), "tool");
    EXPECT_EQ(findDesktopEntry("editor", dataFolders), user);
    EXPECT_EQ(findDesktopEntry("editor", {folder / "system"}), system);
    // The look-up has to work backwards here: no file is called kde4-writer.desktop, so the hyphen
    // must be tried as a folder separator.
    EXPECT_EQ(findDesktopEntry("kde4-writer", dataFolders), nested);
    EXPECT_EQ(findDesktopEntry("absent", dataFolders), std::nullopt);
    // An identifier is not a path, and one with a parent step in it finds nothing.
    EXPECT_EQ(findDesktopEntry("../editor", dataFolders), std::nullopt);
}

TEST(DesktopDataFolders, UserFirstThenTheSystemsInOrder) {
    const testing::ScopedEnvironment home("XDG_DATA_HOME", "/home/u/.local/share");
    const testing::ScopedEnvironment dirs("XDG_DATA_DIRS", "/a:relative:/b/");
    // The relative folder is dropped, as the XDG base directory rules ask, and "/b/" keeps its
    // trailing slash.
    EXPECT_EQ(desktopDataFolders(), (std::vector<fs::path>{"/home/u/.local/share", "/a", "/b/"}));
    // An empty value counts as unset and brings in the two default folders, still after the
    // user's.
    const testing::ScopedEnvironment none("XDG_DATA_DIRS", "");
    EXPECT_EQ(desktopDataFolders(),
              (std::vector<fs::path>{"/home/u/.local/share", "/usr/local/share", "/usr/share"}));
}

} // namespace
} // namespace meridel::linux_platform
