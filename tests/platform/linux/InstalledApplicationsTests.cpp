/*
 * Checks how installed programs are found, given entries and traced back to an entry. Each test
 * fills a fresh temporary tree with desktop entries, a bundle or bare program files and hands its
 * paths to the functions under test. One group compares the merged listing of user, system,
 * Flatpak, Snap and bundle sources. Another writes an entry for a program and reads it back
 * through the parser and the Exec expansion. The last asks for the entry that owns a file by
 * device and inode, where the order of file changes and lookups decides what each lookup may know.
 */
#include "entries/InstalledApplications.h"

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "TemporaryFolder.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"
#include "entries/InstalledOwners.h"

#include <sys/stat.h>

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

class InstalledApplicationsTest : public ::testing::Test {
protected:
    // The default Exec names a program that exists, so an entry is listed unless its body prevents
    // it. A body with its own Exec, as in broken.desktop, puts a second Exec line after this one.
    void entry(const std::string& relative, const std::string& body) {
        folder.write(relative, "[Desktop Entry]\nType=Application\nExec=/bin/sh\n" + body);
    }

    // Only composes paths and creates nothing: a folder exists once a test has written into it,
    // which the test of missing folders relies on.
    InstalledApplicationFolders folders() const {
        InstalledApplicationFolders result;
        result.userData = folder / "user";
        // Flatpak's system exports are among the system's folders, as on a desktop that has it.
        result.systemData = {folder / "system", folder / "flatpak-system"};
        // Because flatpak-system stands in both lists, its Paint entry can be reached twice. The
        // listing test expects it once, labelled Flatpak.
        result.flatpakData = {folder / "flatpak-user", folder / "flatpak-system"};
        result.snapData = {folder / "snap"};
        result.bundleFolders = {folder / "Applications"};
        return result;
    }

    TemporaryFolder folder;
    // Makes the listing choose Name[zh_CN] where an entry has one, so Clock appears as 时钟; the
    // others keep their plain Name.
    testing::ScopedEnvironment language{"LANGUAGE", "zh_CN"};
};

TEST_F(InstalledApplicationsTest, ListsEveryEntrySourceOnceWithItsLabelAndLeavesHiddenOnesOut) {
    // Shares its relative path with the system's entry below, so both have one identifier, and the
    // user's copy wins with its name and label.
    entry("user/applications/org.example.Editor.desktop", "Name=My Editor\n");
    entry("system/applications/org.example.Editor.desktop", "Name=Editor\n");
    entry("system/applications/org.example.Clock.desktop",
          "Name=Clock\nName[zh_CN]=时钟\nGenericName=World Clock\nKeywords=time;zone;\n"
          "Icon=org.example.Clock\n");
    // A subfolder becomes part of the identifier, joined with a dash: kde4/viewer.desktop is
    // expected as kde4-viewer.
    entry("system/applications/kde4/viewer.desktop", "Name=Viewer\n");
    entry("system/applications/helper.desktop", "Name=Helper\nNoDisplay=true\n");
    entry("system/applications/removed.desktop", "Name=Removed\nHidden=true\n");
    // Hidden by the user's copy: the system's entry is not offered either.
    entry("user/applications/org.example.Gone.desktop", "Name=Gone\nHidden=true\n");
    entry("system/applications/org.example.Gone.desktop", "Name=Gone\n");
    entry("system/applications/broken.desktop", "Name=Broken\nExec=/no/such/program\n");
    folder.write("system/applications/notes.txt", "not an entry");
    entry("flatpak-system/applications/org.example.Paint.desktop",
          "Name=Paint\nX-Flatpak=org.example.Paint\n");
    // Has no X-Flatpak key, so the folder alone must give it the Flatpak label.
    entry("flatpak-user/applications/org.example.Chat.desktop", "Name=Chat\n");
    entry("snap/applications/fortune_fortune.desktop",
          "Name=Fortune\nX-SnapInstanceName=fortune\n");
    testing::BundleBuilder(folder / "Applications/Probe.app")
        .identifier("com.meridel.probe")
        .info("CFBundleName", "Probe")
        .build();

    const auto applications = installedApplications(folders());
    std::vector<std::tuple<std::string, std::string, const char*>> seen;
    for (const auto& application : applications)
        seen.emplace_back(application.identifier, application.name,
                          sourceLabel(application.source));
    // The order is checked too: user, system, Flatpak, Snap, then bundles.
    const std::vector<std::tuple<std::string, std::string, const char*>> expected = {
        {"org.example.Editor", "My Editor", "用户"}, {"kde4-viewer", "Viewer", "系统"},
        {"org.example.Clock", "时钟", "系统"},       {"org.example.Paint", "Paint", "Flatpak"},
        {"org.example.Chat", "Chat", "Flatpak"},     {"fortune_fortune", "Fortune", "Snap"},
        {"com.meridel.probe", "Probe", ".app"},
    };
    // Fatal on purpose: the loop and the fixed index below would read past the end of a shorter
    // list.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::get<0>(seen[i]), std::get<0>(expected[i])) << i;
        EXPECT_EQ(std::get<1>(seen[i]), std::get<1>(expected[i])) << i;
        // Compares the label's text; comparing whole tuples would compare the char pointers.
        EXPECT_STREQ(std::get<2>(seen[i]), std::get<2>(expected[i])) << i;
    }
    const auto& clock = applications[2];
    EXPECT_EQ(clock.genericName, "World Clock");
    EXPECT_EQ(clock.keywords, (std::vector<std::string>{"time", "zone"}));
    EXPECT_EQ(clock.icon, "org.example.Clock");
    EXPECT_EQ(clock.path, folder / "system/applications/org.example.Clock.desktop");
    EXPECT_EQ(applications.back().path, folder / "Applications/Probe.app");
}

TEST_F(InstalledApplicationsTest, MissingFoldersListNothing) {
    EXPECT_TRUE(installedApplications(folders()).empty());
}

// The entry written for a program starts exactly that program, whatever its path holds.
TEST_F(InstalledApplicationsTest, AWrittenEntryStartsTheProgramItNames) {
    // Characters with a meaning in an Exec line or a shell. For example, % starts a field code, so
    // "per%cent %U" comes back whole only if its percent signs were escaped.
    const char* const names[] = {
        "Tool.AppImage", "with space", "dollar$HOME", "quote\"d",          "back\\slash",
        "per%cent %U",   "tick`s",     "semi;colon",  "new-line-free (1)",
    };
    const fs::path entries = folder / "data/Meridel/entries";
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path program = folder.write(std::string("programs/") + name, "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
        const auto written = writeProgramEntry(program, entries);
        ASSERT_TRUE(written) << written.error();
        const auto read = readDesktopEntry(written.value(), {});
        ASSERT_TRUE(read);
        // Keeps the written entry out of the listing, as NoDisplay does for helper.desktop above.
        EXPECT_TRUE(read.value().noDisplay);
        const auto command = expandDesktopExec(read.value().exec, {});
        ASSERT_TRUE(command);
        // One element means the path was neither split at its spaces nor changed by unquoting.
        EXPECT_EQ(*command, (std::vector<std::string>{program.string()}));
        EXPECT_EQ(programOfWrittenEntry(written.value()), program);
        // Asked again, the same entry is reused.
        EXPECT_EQ(writeProgramEntry(program, entries).value(), written.value());
    }
    // The AppImage's entry is named without its ending.
    EXPECT_EQ(readDesktopEntry(entries / "Tool.desktop", {}).value().name, "Tool");
}

// Whose program a file is follows what packages do: an entry added, a program replaced by an
// upgrade (a new inode under the same path); between looks the list is not read again.
TEST_F(InstalledApplicationsTest, OwnersFollowAddedEntriesAndReplacedPrograms) {
    const auto program = [&](const std::string& relative) {
        const fs::path file = folder.write(relative, "ELF");
        fs::permissions(file, fs::perms::owner_all);
        return file;
    };
    // Must be called again after a file is replaced, since the same path then has another inode.
    const auto identity = [](const fs::path& file) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return InstalledOwners::Identity{status.st_dev, status.st_ino};
    };
    const fs::path editor = program("opt/editor/editor");
    const fs::path viewer = program("opt/viewer/viewer");
    const auto entryOf = [&](const std::string& relative, const fs::path& file) {
        folder.write(relative, "[Desktop Entry]\nType=Application\nName=" + file.stem().string() +
                                   "\nExec=" + file.string() + " %F\n");
    };
    entryOf("user/applications/editor.desktop", editor);
    const fs::path editorEntry = fs::canonical(folder / "user/applications/editor.desktop");
    // Stays unresolved until the entry is written, because fs::canonical throws for a missing
    // file.
    const fs::path viewerEntry = folder / "system/applications/viewer.desktop";

    using std::chrono::hours;
    using std::chrono::milliseconds;
    // With zero intervals this one notices each change at the next question, while the other keeps
    // its first list for an hour.
    InstalledOwners looking(folders(), {milliseconds(0), milliseconds(0), hours(1)});
    InstalledOwners resting(folders(), {hours(1), hours(1), hours(1)});
    EXPECT_EQ(looking.ownerOf(identity(editor)), editorEntry);
    // This first question makes the resting list, so it has to come before the viewer's entry is
    // written.
    EXPECT_EQ(resting.ownerOf(identity(editor)), editorEntry);
    EXPECT_EQ(looking.ownerOf(identity(viewer)), std::nullopt);

    entryOf("system/applications/viewer.desktop", viewer);
    EXPECT_EQ(looking.ownerOf(identity(viewer)), fs::canonical(viewerEntry));
    EXPECT_EQ(resting.ownerOf(identity(viewer)), std::nullopt);

    // The upgrade writes the new program beside the old one and renames it into place.
    const fs::path upgraded = program("opt/editor/editor.new");
    // Both files exist until this moment, so their inodes surely differ; deleting and rewriting
    // the program could reuse the freed inode.
    fs::rename(upgraded, editor);
    EXPECT_EQ(looking.ownerOf(identity(editor)), editorEntry);
    EXPECT_EQ(resting.ownerOf(identity(editor)), std::nullopt);
}

TEST_F(InstalledApplicationsTest, TwoProgramsOfOneNameGetTwoEntries) {
    const fs::path entries = folder / "entries";
    const fs::path first = folder.write("a/tool", "#!/bin/sh\n");
    const fs::path second = folder.write("b/tool", "#!/bin/sh\n");
    fs::permissions(first, fs::perms::owner_all);
    fs::permissions(second, fs::perms::owner_all);
    EXPECT_EQ(writeProgramEntry(first, entries).value(), entries / "tool.desktop");
    EXPECT_EQ(writeProgramEntry(second, entries).value(), entries / "tool-2.desktop");
    // The existing entry is matched by the program it starts, not by its file name, so no third
    // entry appears.
    EXPECT_EQ(writeProgramEntry(first, entries).value(), entries / "tool.desktop");
}

TEST_F(InstalledApplicationsTest, RefusesWhatIsNotARunnableProgram) {
    const fs::path plain = folder.write("notes.txt", "text");
    // Made executable below, so the line break in its name is the only reason left to refuse it.
    const fs::path broken = folder.write("line\nbreak", "#!/bin/sh\n");
    fs::permissions(broken, fs::perms::owner_all);
    for (const fs::path& path :
         {plain, broken, folder / "missing", folder.path(), fs::path("relative/tool")}) {
        SCOPED_TRACE(path.string());
        const auto written = writeProgramEntry(path, folder / "entries");
        ASSERT_FALSE(written);
        EXPECT_FALSE(written.error().empty());
    }
    EXPECT_FALSE(fs::exists(folder / "entries/notes.txt.desktop"));
}

} // namespace
} // namespace meridel::linux_platform
