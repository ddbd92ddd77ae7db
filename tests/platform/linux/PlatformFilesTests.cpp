/*
 * Tests the desktop, entries and storage code that works on files, command lines and environment
 * variables. Most cases build a small tree in a TemporaryFolder, call one function on it and
 * compare the result, often from a table whose rows differ in one detail. The preference tests
 * play a later run of the program by opening a second FilePreferences on the same file. Cases that
 * depend on permissions run inside runUnprivileged and hand back their failures as text. Changes
 * to the environment go through ScopedEnvironment objects, which have to outlive the calls they
 * are meant for.
 */
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "TemporaryFolder.h"
#include "Unprivileged.h"
#include "desktop/FilePreferences.h"
#include "desktop/FileViewer.h"
#include "desktop/InheritedEnvironment.h"
#include "desktop/InstanceLock.h"
#include "desktop/PrivateFiles.h"
#include "desktop/SystemTimeZone.h"
#include "entries/ApplicationPrograms.h"
#include "entries/ScriptReader.h"
#include "storage/JsonWriter.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::BundleBuilder;
using testing::readText;
using testing::TemporaryFolder;

TEST(FilePreferences, KeepsValuesAcrossRunsAndUnknownKeys) {
    TemporaryFolder folder;
    const fs::path file = folder / "Meridel/defaults.json";
    // The colon after futureKey has no space before it here. The last check of this test looks for
    // the key with a space there, which shows that it went through the writer and was not just
    // left in an untouched file.
    folder.write("Meridel/defaults.json",
                 R"({"futureKey": {"nested": [1, 2]}, "serviceEnabled": true})");
    {
        FilePreferences preferences(file);
        EXPECT_FALSE(preferences.loadProblem());
        EXPECT_TRUE(preferences.contains("serviceEnabled"));
        EXPECT_TRUE(preferences.boolean("serviceEnabled"));
        EXPECT_FALSE(preferences.contains("managedSessions"));
        preferences.setBoolean("serviceEnabled", false);
        // The length has to be given, because a string made from the pointer alone would stop at
        // the zero byte. The twelve bytes are nine of JSON text, a zero, 0xFF and the literal's
        // own terminating zero. 0xFF is never valid UTF-8, so the value cannot stand in the JSON
        // file as plain text.
        preferences.setData("managedSessions", std::string("[{\"a\":1}]\0\xFF", 12));
        EXPECT_FALSE(preferences.saveProblem());
    }
    FilePreferences again(file);
    EXPECT_FALSE(again.boolean("serviceEnabled"));
    // boolean() is also false for a value of another type, as checked below, so only contains()
    // shows that the key itself was saved.
    EXPECT_TRUE(again.contains("serviceEnabled"));
    EXPECT_EQ(again.data("managedSessions"), std::string("[{\"a\":1}]\0\xFF", 12));
    EXPECT_FALSE(again.data("serviceEnabled")); // another type
    EXPECT_FALSE(again.boolean("managedSessions"));
    again.remove("managedSessions");
    // The temporary object reads the file afresh, which shows that remove() reached the disk
    // without a separate call to save.
    EXPECT_FALSE(FilePreferences(file).contains("managedSessions"));
    EXPECT_NE(readText(file).find("\"futureKey\" : {"), std::string::npos);
}

TEST(FilePreferences, ABrokenFileIsKeptAsideNotLost) {
    using namespace std::chrono;
    TemporaryFolder folder;
    const fs::path file = folder / "defaults.json";
    folder.write("defaults.json", "{\"serviceEnabled\": tru");
    // The name of the file set aside holds a local time, so the zone is fixed for the test.
    // tzset() follows because localtime_r need not read TZ again by itself.
    testing::ScopedEnvironment zone("TZ", "Asia/Tokyo");
    ::tzset();
    // The clock is passed in to make the file name predictable. 03:04:05 UTC is 12:04:05 in Tokyo,
    // nine hours ahead, hence 20260102-120405 in the expected message.
    const auto moment = sys_days{year{2026} / 1 / 2} + hours{3} + minutes{4} + seconds{5};
    FilePreferences preferences(file, [moment] { return moment; });
    ASSERT_TRUE(preferences.loadProblem());
    EXPECT_EQ(preferences.loadProblem(),
              "偏好设置文件已损坏，已另存为 defaults-corrupt-20260102-120405.json。");
    EXPECT_FALSE(preferences.contains("serviceEnabled"));

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("defaults-corrupt-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    // The file is set aside byte for byte, cut-off text included, so a user can still repair it by
    // hand.
    EXPECT_EQ(readText(aside[0]), "{\"serviceEnabled\": tru");

    // The broken file has left its name by now, so this write starts a new file there and reports
    // nothing lost that is not in the copy.
    preferences.setBoolean("serviceEnabled", true);
    EXPECT_TRUE(FilePreferences(file).boolean("serviceEnabled"));
}

// A small file of thousands of nested arrays under an unknown key was written back hundreds of
// megabytes large (each level indents), past what the next start reads. Such nesting is refused
// when read, like any broken file, and kept aside; the next save is small and reads back.
TEST(FilePreferences, ADeeplyNestedFileIsKeptAsideAndNeverWrittenBackHuge) {
    TemporaryFolder folder;
    const fs::path file = folder / "defaults.json";
    // The brackets match and the text is valid JSON of about 24 kB, so its depth alone makes the
    // load fail.
    const std::string nested =
        "{\"serviceEnabled\": true, \"futureKey\": " + std::string(12000, '[') +
        std::string(12000, ']') + "}";
    folder.write("defaults.json", nested);
    {
        FilePreferences preferences(file);
        ASSERT_TRUE(preferences.loadProblem());
        EXPECT_FALSE(preferences.contains("futureKey"));
        preferences.setBoolean("serviceEnabled", false);
        EXPECT_FALSE(preferences.saveProblem());
    }
    // The saved file holds one short boolean. A size under 1024 bytes shows that nothing of the
    // nested value was carried over into it.
    EXPECT_LT(fs::file_size(file), 1024u);
    FilePreferences again(file);
    EXPECT_FALSE(again.loadProblem());
    EXPECT_TRUE(again.contains("serviceEnabled"));
    EXPECT_FALSE(again.boolean("serviceEnabled"));
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("defaults-corrupt-")) {
            ++aside;
            EXPECT_EQ(readText(entry.path()), nested);
        }
    EXPECT_EQ(aside, 1u);
}

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
    // The limit itself is still allowed: 64 nested arrays pass a limit of 64, and 65 do not.
    // Objects and arrays count alike, so {"a": [1]} is two levels deep, over a limit of 1 and
    // within a limit of 2. Brackets inside a string or a key add nothing.
    const struct {
        std::string text;
        int limit;
        bool deeper;
    } cases[] = {
        {"{}", 1, false},
        {"{\"a\": [1]}", 1, true},
        {"{\"a\": [1]}", 2, false},
        {"{\"a\": \"[[[[[[\"}", 1, false},
        {"{\"a\\\"[[[\": 1}", 1, false}, // an escaped quote does not end the string
        {std::string(65, '[') + std::string(65, ']'), 64, true},
        {std::string(64, '[') + std::string(64, ']'), 64, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nestsDeeperThan(c.text, c.limit), c.deeper) << c.text;
}

TEST(FilePreferences, AFolderInPlaceOfTheFileIsReportedAndLeftAlone) {
    TemporaryFolder folder;
    fs::create_directories(folder / "defaults.json");
    FilePreferences preferences(folder / "defaults.json");
    ASSERT_TRUE(preferences.loadProblem());
    // Unlike broken text, a folder is not moved aside to free the name. The write has to fail and
    // be reported, and the folder has to be there afterwards.
    preferences.setBoolean("serviceEnabled", false);
    EXPECT_TRUE(preferences.saveProblem());
    EXPECT_TRUE(fs::is_directory(folder / "defaults.json"));
}

TEST(FilePreferences, RemovingAnAbsentKeyWritesNothing) {
    TemporaryFolder folder;
    const fs::path file = folder / "defaults.json";
    FilePreferences preferences(file);
    preferences.setBoolean("serviceEnabled", true);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // The key is not in the file, so a write would change nothing but the inode.
    preferences.remove("managedSessions");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // every write replaces the file with a new one
    // The counterpart: removing a key that is there must replace the file. Without this check the
    // test would also pass if the inode number never changed.
    preferences.remove("serviceEnabled");
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
}

// Permissions do not bind the superuser: these cases run as an unprivileged user.
TEST(FilePreferences, AnUnsearchableFolderIsAProblemNeverAnException) {
    // Each check that fails appends a phrase to the returned text, so one run can report several
    // failures; the gtest expectation stays outside the function.
    const std::string failure = testing::runUnprivileged([]() -> std::string {
        TemporaryFolder folder;
        folder.write("Meridel/defaults.json", R"({"serviceEnabled": false})");
        // Without search permission on the folder even asking whether the file exists fails. The
        // filesystem calls that throw on errors would throw here, which is what the class has to
        // keep from its caller.
        fs::permissions(folder / "Meridel", fs::perms::none);
        FilePreferences preferences(folder / "Meridel/defaults.json");
        std::string result;
        if (!preferences.loadProblem())
            result += "no load problem; ";
        // Neither call can reach the disk, yet the running program goes on with the new values;
        // the check of boolean() below relies on that.
        preferences.setBoolean("serviceEnabled", true);
        preferences.setData("managedSessions", "[]");
        preferences.remove("managedSessions");
        if (!preferences.saveProblem())
            result += "no save problem; ";
        if (!preferences.boolean("serviceEnabled"))
            result += "the value was not kept in memory; ";
        // The owner's rights have to come back before the file can be read for the comparison
        // below.
        fs::permissions(folder / "Meridel", fs::perms::owner_all);
        // The text is compared exactly, since a rewrite by the class could hold the same values in
        // another layout.
        if (readText(folder / "Meridel/defaults.json") != R"({"serviceEnabled": false})")
            result += "the unreadable file was overwritten; ";
        return result;
    });
    EXPECT_EQ(failure, "");
}

TEST(FilePreferences, ABrokenFileThatCannotBeMovedIsMovedAtALaterWrite) {
    const std::string failure = testing::runUnprivileged([]() -> std::string {
        TemporaryFolder folder;
        const fs::path file = folder / "defaults.json";
        folder.write("defaults.json", "{\"serviceEnabled\": tru");
        // Read and search rights let the file be opened and found broken. Renaming or replacing it
        // changes the folder, and that needs the write right taken away here.
        fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
        FilePreferences preferences(file);
        std::string result;
        // This message differs from the one for a file that was moved: it says that the file could
        // not be set aside and stays as it is for now.
        if (preferences.loadProblem() !=
            "偏好设置文件已损坏，且无法另存；修改设置前原文件会保持不变。")
            result += "load problem: " + preferences.loadProblem().value_or("none") + "; ";
        preferences.setBoolean("serviceEnabled", true);
        // Until the broken file has been set aside no write may go over it, so the value stays in
        // memory and the write counts as failed.
        if (!preferences.saveProblem())
            result += "the first write reported no problem; ";
        if (readText(file) != "{\"serviceEnabled\": tru")
            result += "the broken file was overwritten; ";

        // Once the folder can be written, the next write moves the file aside and saves both
        // values, the one kept in memory too.
        fs::permissions(folder.path(), fs::perms::owner_all);
        preferences.setData("managedSessions", "[]");
        // saveProblem() speaks of the latest write: the failure reported above must be gone once a
        // write succeeds.
        if (preferences.saveProblem())
            result += "save problem: " + *preferences.saveProblem() + "; ";
        std::size_t aside = 0;
        // Both name and content are compared, so an empty or shortened copy does not count.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("defaults-corrupt-") &&
                readText(entry.path()) == "{\"serviceEnabled\": tru")
                ++aside;
        if (aside != 1)
            result += "the broken file was not kept aside; ";
        const FilePreferences again(file);
        if (!again.boolean("serviceEnabled") || again.data("managedSessions") != "[]")
            result += "the values were not saved; ";
        return result;
    });
    EXPECT_EQ(failure, "");
}

TEST(FilePreferences, DefaultLocationFollowsXdgConfigHome) {
    const testing::ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(FilePreferences::defaultFile(), fs::path("/srv/config/Meridel/defaults.json"));
}

TEST(Base64, RoundTripsAndRefusesJunk) {
    // The rows cover both kinds of padding and none. "f" is 0x66, bits 01100110: the first six
    // give 25, Z, and the last two, filled up with zeros, give 32, g, followed by two padding
    // signs. The bytes 00 FF 10 give the values 0, 15, 60 and 16, so AP8Q; their string needs an
    // explicit length because it starts with a zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF\x10", 3), "AP8Q"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encodeBase64(bytes), text);
        EXPECT_EQ(decodeBase64(text), bytes);
    }
    // Each text breaks another rule: a length that is no multiple of four, a single digit that
    // holds only six bits, a character outside the alphabet, padding at the front, and more text
    // after the padding.
    for (const char* junk : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="})
        EXPECT_FALSE(decodeBase64(junk)) << junk;
}

TEST(SystemTimeZone, FromTheLinkThenTheFileThenUtc) {
    // A usable link wins over etc/timezone, as the first row shows with a different zone in each.
    // The name is what follows zoneinfo/, less a leading posix/. A link to another place falls
    // back to the file, whose line may or may not end in a newline. A file with a path that climbs
    // out of its folder is not taken for a zone name, and UTC remains.
    const struct {
        const char* name;
        std::optional<std::string> link;
        std::optional<std::string> timezoneFile;
        const char* expected;
    } cases[] = {
        {"absolute link", "/usr/share/zoneinfo/Asia/Tokyo", "Europe/Paris\n", "Asia/Tokyo"},
        {"relative link", "../usr/share/zoneinfo/America/New_York", std::nullopt,
         "America/New_York"},
        {"posix link", "/usr/share/zoneinfo/posix/Europe/Berlin", std::nullopt, "Europe/Berlin"},
        {"no link", std::nullopt, "Europe/Paris\n", "Europe/Paris"},
        {"link elsewhere", "/opt/localtime", "Asia/Seoul", "Asia/Seoul"},
        {"nothing", std::nullopt, std::nullopt, "UTC"},
        {"junk file", std::nullopt, "../../etc/passwd\n", "UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder root;
        fs::create_directories(root / "etc");
        // The temporary root holds no zone files, so the relative links lead nowhere. The zone
        // must be read from the text of the link, not by following it.
        if (c.link)
            fs::create_symlink(*c.link, root / "etc/localtime");
        if (c.timezoneFile)
            root.write("etc/timezone", *c.timezoneFile);
        EXPECT_EQ(systemTimeZoneIdentifier(root.path()), c.expected);
    }
}

TEST(ApplicationPrograms, FirstBundleWithTheIdentifierInSearchOrder) {
    TemporaryFolder folder;
    const fs::path home = folder / "home/Applications";
    const fs::path system = folder / "Applications";
    // The same identifier is also used by a bundle under home. This one is built first, so the
    // order of creation cannot explain why the other is found.
    BundleBuilder(system / "Notes.app").identifier("com.example.notes").build();
    BundleBuilder(home / "Work/Notes.app").identifier("com.example.notes").build();
    BundleBuilder(home / "Other.app").identifier("com.example.other").build();
    // Two folders lie between the search folder and this bundle, one more than for Work/Notes.app,
    // and that is too deep to be found.
    BundleBuilder(system / "Deep/Deeper/Hidden.app").identifier("com.example.hidden").build();

    const std::vector<fs::path> folders{home, system};
    EXPECT_EQ(locateApplication("com.example.notes", folders), home / "Work/Notes.app");
    EXPECT_EQ(locateApplication("com.example.other", folders), home / "Other.app");
    EXPECT_EQ(locateApplication("com.example.hidden", folders), std::nullopt);
    EXPECT_EQ(locateApplication("com.example.none", folders), std::nullopt);
    // The list keeps both bundles with the same identifier, the ones from the first search folder
    // ahead; choosing between them is left to locateApplication.
    EXPECT_EQ(
        installedBundles(folders),
        (std::vector<fs::path>{home / "Other.app", home / "Work/Notes.app", system / "Notes.app"}));
}

// Wrapper scripts as distributions write them; the programs they exec into are found without
// running them.
TEST(ApplicationPrograms, ScriptExecTargetsFollowTheFormsVendorsScriptsUse) {
    TemporaryFolder folder;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
    // would become part of the number. These four bytes open every ELF file and are enough here,
    // since nothing is run.
    const fs::path program = folder.write("lib/browser/browser", "\x7f"
                                                                 "ELF");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path other = folder.write("lib/other", "\x7f"
                                                     "ELF");
    fs::permissions(other, fs::perms::owner_all);
    // This file gets no execute permission, unlike the others, so an exec line that names it must
    // yield nothing.
    const fs::path notExecutable = folder.write("lib/data", "\x7f"
                                                            "ELF");
    const fs::path nested = folder.write("bin/nested", "#!/bin/sh\nexec /bin/true\n");
    const fs::path chrome = folder.write("bin/chrome", "\x7f"
                                                       "ELF");
    fs::permissions(chrome, fs::perms::owner_all);
    fs::permissions(nested, fs::perms::owner_all);
    const std::string lib = (folder / "lib").string();
    // Assignments are followed in order and put into later words. In the first row LIBDIR becomes
    // lib/browser and the exec line lib/browser/browser, while the -exec of find is not taken for
    // a command. An exec counts inside an if as well, and several give several targets in script
    // order. Where a value comes from a command that is not followed, such as find, the result is
    // empty rather than a guess.
    const struct {
        const char* name;
        std::string text;
        std::vector<fs::path> expected;
    } cases[] = {
        {"Debian's Chromium launcher",
         "#!/bin/sh\nAPPNAME=browser\nLIBDIR=" + lib +
             "/$APPNAME\n"
             "find . -exec rm {} \\;\nif [ x ]; then\n    exec $LIBDIR/$APPNAME $FLAGS "
             "\"$@\"\nfi\n",
         {program}},
        {"braces and quotes",
         "#!/bin/bash\nDIR=\"" + lib + "\"\nexec \"${DIR}/other\" --flag\nexec " + lib +
             "/browser/browser\n",
         {other, program}},
        {"a variable set by another command is not followed",
         "#!/bin/sh\nDIR=$(find / -name lib)\nexec $DIR/browser \"$@\"\n",
         {}},
        {"Chrome's wrapper: exec -a, the folder from readlink -f of $0",
         "#!/bin/bash\nexport CHROME_WRAPPER=\"`readlink -f \"$0\"`\"\n"
         "HERE=\"`dirname \"$CHROME_WRAPPER\"`\"\nexec -a \"$0\" \"$HERE/chrome\" \"$@\"\n",
         {chrome}},
        {"an Electron launcher: nested substitutions of BASH_SOURCE",
         "#!/bin/bash\nHERE=\"$(dirname \"$(readlink -f \"${BASH_SOURCE[0]:-$0}\")\")\"\n"
         "exec \"$HERE/chrome\" --no-sandbox \"$@\"\n",
         {chrome}},
        {"cd into the script's folder and pwd",
         "#!/bin/sh\nAPPDIR=\"$(cd \"$(dirname \"$0\")\" && pwd -P)\"\n"
         "exec \"${APPDIR}/chrome\" \"$@\" # started from its folder\n",
         {chrome}},
        {"single quotes and a relative step",
         "#!/bin/sh\nROOT=$(dirname $0)/..\nexec \"$ROOT\"'/bin/chrome'\n",
         {chrome}},
        {"a reassigned variable uses its last plain value",
         "#!/bin/sh\nDIR=/nowhere\nDIR=" + lib + "\nexec $DIR/other\n",
         {other}},
        {"not executable, a script, a relative path, a missing file",
         "#!/bin/sh\nexec " + notExecutable.string() + "\nexec " + nested.string() +
             "\nexec browser\nexec /no/such/program\n",
         {}},
        {"a shared launcher", "#!/bin/sh\nexec /usr/bin/env browser\n", {}},
        {"not a script",
         "\x7f"
         "ELF exec " +
             program.string() + "\n",
         {}},
    };
    for (const auto& c : cases) {
        // Every row is written to bin/script, so the folder of $0 is bin, where the chrome file
        // lies. With ROOT=$(dirname $0)/.. the path is bin/../bin/chrome, and it has to come out
        // as bin/chrome, because paths are compared by their text.
        const fs::path script = folder.write("bin/script", c.text);
        fs::permissions(script, fs::perms::owner_all);
        EXPECT_EQ(scriptExecTargets(script), c.expected) << c.name;
    }
    EXPECT_TRUE(scriptExecTargets(folder / "bin/missing").empty());
}

// Removing receipts removes names in the folder looked at, and only there: a link among them goes
// itself, never the file it names; a folder that is a link is not gone into.
TEST(PrivateFiles, RemovingFilesNeverReachesBeyondTheFolder) {
    TemporaryFolder folder;
    const fs::path receipts = folder / "compatibility";
    const fs::path elsewhere = folder.write("elsewhere/precious.json", "keep");
    folder.write("compatibility/old.json", "{}");
    folder.write("compatibility/kept.json", "{}");
    fs::create_symlink(elsewhere, receipts / "link.json");
    fs::create_directory(receipts / "folder.json");
    fs::create_directory_symlink(folder / "elsewhere", folder / "linked");
    // The test sees only the bare name. It would also pick precious.json and folder.json, so these
    // survive because of what removeFiles refuses to touch, not because of the name.
    const auto unwanted = [](std::string_view name) { return name != "kept.json"; };

    // The folder itself is a link here. Following it would delete precious.json, which the test on
    // names accepts.
    removeFiles(folder / "linked", unwanted);
    EXPECT_TRUE(fs::exists(elsewhere));

    removeFiles(receipts, unwanted);
    EXPECT_FALSE(fs::exists(receipts / "old.json"));
    EXPECT_FALSE(fs::is_symlink(receipts / "link.json"));
    EXPECT_TRUE(fs::exists(receipts / "kept.json"));
    // A folder stays even when its name is unwanted; files and links are what is removed.
    EXPECT_TRUE(fs::is_directory(receipts / "folder.json"));
    EXPECT_EQ(readText(elsewhere), "keep");
    removeFiles(folder / "missing", unwanted); // nothing to do, nothing thrown
}

// Transparent wrappers lead to the program they run, never become it, however many there are.
TEST(ApplicationPrograms, TransparentWrappersLeadToTheProgramTheyRun) {
    using Words = std::vector<std::string>;
    // Options that take a separate value must be skipped together with it: in nice -n 5 ionice -c
    // 3 app, neither 5 nor 3 is the program. The text after sh -c is split into words, a leading
    // exec is dropped and quotes are resolved, so "a b" stays one argument. When that text starts
    // with another command, such as cd, its words come back as they are. A wrapper without a
    // program gives an empty list.
    const struct {
        Words command;
        Words unwrapped;
    } cases[] = {
        {{"/opt/app/app", "%U"}, {"/opt/app/app", "%U"}},
        {{"env", "-u", "LANG", "A=1", "B=2", "/opt/app/app", "-x"}, {"/opt/app/app", "-x"}},
        {{"nice", "-n", "5", "ionice", "-c", "3", "app"}, {"app"}},
        {{"taskset", "-c", "0-3", "app", "--flag"}, {"app", "--flag"}},
        {{"taskset", "0x3", "app"}, {"app"}},
        {{"chrt", "-i", "0", "app"}, {"app"}},
        {{"nohup", "setsid", "-f", "stdbuf", "-oL", "app"}, {"app"}},
        {{"prime-run", "gamemoderun", "/usr/games/game", "--fullscreen"},
         {"/usr/games/game", "--fullscreen"}},
        {{"firejail", "--noprofile", "--net=none", "app"}, {"app"}},
        {{"torsocks", "-i", "app"}, {"app"}},
        {{"flatpak-spawn", "--host", "--env=A=1", "app"}, {"app"}},
        {{"systemd-run", "--user", "--scope", "-p", "MemoryMax=1G", "--unit=x", "app"}, {"app"}},
        {{"sh", "-c", "exec /opt/app/app --flag \"a b\""}, {"/opt/app/app", "--flag", "a b"}},
        {{"bash", "-c", "cd /opt && env A=1 ./app"}, {"cd", "/opt", "&&", "env", "A=1", "./app"}},
        {{"env", "A=1"}, {}},
        {{"env", "--", "app"}, {"app"}},
    };
    // The failure text takes the first word, so no row may have an empty command.
    for (const auto& c : cases)
        EXPECT_EQ(unwrappedCommand(c.command), c.unwrapped) << c.command.front();

    TemporaryFolder folder;
    const fs::path program = folder.write("opt/app/app", "\x7f"
                                                         "ELF");
    fs::permissions(program, fs::perms::owner_all);
    // The whole path at once: the Exec line of a desktop entry goes through nice and env to the
    // program, and the %U field is not part of the answer.
    const fs::path entry = folder.write("applications/app.desktop",
                                        "[Desktop Entry]\nType=Application\nName=App\nExec=nice "
                                        "-n 5 env A=1 " +
                                            program.string() + " %U\n");
    // The answer has its links resolved, so the expected path needs canonical() too in case the
    // temporary folder is reached through a link.
    EXPECT_EQ(applicationProgram(entry), fs::canonical(program));
}

// The words of script lines as the shell gives them, for the forms the reader follows.
TEST(ScriptReader, ReadsWordsAsTheShellGivesThem) {
    using Words = std::vector<std::string>;
    // split() only finds where words end and drops the comment; quotes, backslashes and variables
    // stay in the words for value() to resolve.
    EXPECT_EQ(ScriptReader::split("exec -a \"$0\" \"$HERE/chrome\" \"$@\" # comment"),
              (Words{"exec", "-a", "\"$0\"", "\"$HERE/chrome\"", "\"$@\""}));
    // Quotes inside $( ) start anew and do not close the outer ones, so the nested substitutions
    // stay one word. The escaped space does not separate words either.
    EXPECT_EQ(ScriptReader::split("X=\"$(dirname \"$(readlink -f \"$0\")\")\"  y\\ z"),
              (Words{"X=\"$(dirname \"$(readlink -f \"$0\")\")\"", "y\\ z"}));

    // $0 and BASH_SOURCE stand for this path in the rows below.
    ScriptReader reader("/opt/app/bin/run");
    reader.assign("HERE", "/opt/app/bin");
    // Single quotes keep $HERE as written, and cd with pwd gives the folder with its .. step still
    // in it. There is no value where the reader would have to guess: an unknown variable, which a
    // shell would replace by nothing, the output of uname, the script's arguments, a wildcard or
    // an unclosed quote. ${HERE:-/usr} is refused as well, although HERE is set.
    const struct {
        const char* word;
        std::optional<std::string> value;
    } cases[] = {
        {"\"$0\"", "/opt/app/bin/run"},
        {"${BASH_SOURCE[0]:-$0}", "/opt/app/bin/run"},
        {"'$HERE'/x", "$HERE/x"},
        {"\"${HERE}\"/lib\\ dir", "/opt/app/bin/lib dir"},
        {"$(dirname \"$0\")", "/opt/app/bin"},
        {"`basename $0`", "run"},
        {"\"$(cd \"$(dirname \"$0\")/..\" && pwd)\"", "/opt/app/bin/.."},
        {"$(cd -P $HERE; pwd -P)", "/opt/app/bin"},
        {"$UNKNOWN/x", std::nullopt},
        {"${HERE:-/usr}", std::nullopt},
        {"$(uname -m)", std::nullopt},
        {"\"$@\"", std::nullopt},
        {"/opt/*/bin", std::nullopt},
        {"\"unclosed", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader.value(c.word), c.value) << c.word;
}

// Shared runtimes run many applications: each is told by what the runtime is given to run.
TEST(ApplicationPrograms, ARuntimeIsOneApplicationOnlyWithWhatItRuns) {
    // The file name decides, with or without a folder, and a version number may follow, as in
    // electron25 or python3.11. A matching start is not enough: electron-app and javac are
    // programs of their own.
    for (const char* runtime :
         {"/usr/bin/java", "node", "/usr/lib/electron25/electron25", "electron", "python3.11",
          "perl", "ruby", "gjs", "wine", "wine64-preloader", "mono", "dotnet"})
        EXPECT_TRUE(isSharedRuntime(runtime)) << runtime;
    for (const char* program : {"/usr/bin/firefox", "electron-app", "javac", "/opt/Slack/slack"})
        EXPECT_FALSE(isSharedRuntime(program)) << program;

    using Words = std::vector<std::string>;
    const struct {
        Words commandLine;
        const char* folder;
        std::optional<std::string> main;
    } cases[] = {
        {{"java", "-Xmx1g", "-jar", "/opt/app/app.jar", "--open", "x"}, "", "/opt/app/app.jar"},
        {{"java", "-cp", "lib/*:app.jar", "com.example.Main", "arg"}, "", "com.example.Main"},
        {{"java", "--module-path", "mods", "-m", "com.example/com.example.Main"},
         "",
         "com.example/com.example.Main"},
        {{"java", "-jar", "app.jar"}, "/opt/app", "/opt/app/app.jar"},
        {{"java", "-jar", "app.jar"}, "", "app.jar"},
        {{"java", "com.example.Main"}, "/opt/app", "com.example.Main"},
        {{"java", "-jar", "lib/../app.jar"}, "/opt/app", "/opt/app/app.jar"},
        {{"/usr/bin/node", "--max-old-space-size=4096", "/opt/tool/./main.js", "serve"},
         "",
         "/opt/tool/main.js"},
        {{"electron25", "/usr/lib/app/app.asar", "--enable-features=x"},
         "",
         "/usr/lib/app/app.asar"},
        {{"python3", "-u", "-m", "notes.app"}, "", "notes.app"},
        {{"python3", "-c", "print(1)"}, "", std::nullopt},
        {{"wine", "C:\\Program Files\\Game\\game.exe"}, "", "C:\\Program Files\\Game\\game.exe"},
        {{"java", "-version"}, "", std::nullopt},
        {{}, "", std::nullopt},
    };
    // One row has no words at all, and back() on an empty list is undefined, hence the condition.
    for (const auto& c : cases)
        EXPECT_EQ(runtimeMainArgument(c.commandLine, c.folder), c.main)
            << (c.commandLine.empty() ? "" : c.commandLine.back());
}

TEST(FileViewer, FileUrisEscapeEverythingButPlainCharacters) {
    EXPECT_EQ(fileUri("/Applications/My App.app"), "file:///Applications/My%20App.app");
    // Escaping works on the UTF-8 bytes, not on characters: each of the two equal characters is
    // three bytes and becomes %E9%92%89.
    EXPECT_EQ(fileUri("/Apps/钉钉.app"), "file:///Apps/%E9%92%89%E9%92%89.app");
    // The percent sign has to be escaped too, or a reader of the URI would take it for the start
    // of an escape.
    EXPECT_EQ(fileUri("/a/%#?'\".app"), "file:///a/%25%23%3F%27%22.app");
}

TEST(InheritedEnvironment, TheCompatibilityLibraryLeavesThePreloadListAndTheRestStays) {
    // The loader separates the entries by spaces or colons; what is left is joined by single
    // spaces. An entry goes only if its last path component is exactly the given name, so
    // NotMeridelShim.so stays, and so does a file in a folder called MeridelShim.so. When no entry
    // is left there is no value at all, which lets a caller unset the variable.
    const struct {
        const char* preload;
        std::optional<std::string> kept;
    } cases[] = {
        {"/usr/lib/meridel/Meridel.app/Contents/Frameworks/MeridelShim.so", std::nullopt},
        {"libfoo.so /opt/x/MeridelShim.so:libbar.so", "libfoo.so libbar.so"},
        {"MeridelShim.so", std::nullopt},
        {"  libfoo.so  ", "libfoo.so"},
        {"/opt/NotMeridelShim.so", "/opt/NotMeridelShim.so"},
        {"/opt/MeridelShim.so/other.so", "/opt/MeridelShim.so/other.so"},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preloadWithout(c.preload, "MeridelShim.so"), c.kept) << c.preload;
}

// Started by a program in another zone, Meridel keeps none of that program's launch: its
// launches in the system zone get no TZ and no other launch's marker.
TEST(InheritedEnvironment, ZoneMarkerAndLibraryOfTheStarterAreDropped) {
    const testing::ScopedEnvironment zone("TZ", "Pacific/Chatham");
    const testing::ScopedEnvironment marker("MERIDEL_MANAGED", "another-launch");
    const testing::ScopedEnvironment compatibility("MERIDEL_COMPATIBILITY", "1");
    const testing::ScopedEnvironment target("MERIDEL_TARGET_BUNDLE_ID", "com.example");
    const testing::ScopedEnvironment report("MERIDEL_REPORT_PATH", "/tmp/r.json");
    const testing::ScopedEnvironment launcher("MERIDEL_LAUNCHER_PID", "42");
    // The loader reads this variable when a program starts, so setting it here does not affect the
    // test process itself. The second entry belongs to someone else and must survive.
    const testing::ScopedEnvironment preload("LD_PRELOAD", "/x/MeridelShim.so libkeep.so");
    // A variable that has nothing to do with a launch, to show that the rest of the environment is
    // left alone.
    const testing::ScopedEnvironment other("LANG", "C.UTF-8");
    dropInheritedLaunchVariables();
    for (const char* name :
         {"TZ", "MERIDEL_MANAGED", "MERIDEL_COMPATIBILITY", "MERIDEL_TARGET_BUNDLE_ID",
          "MERIDEL_REPORT_PATH", "MERIDEL_LAUNCHER_PID"})
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    EXPECT_STREQ(std::getenv("LD_PRELOAD"), "libkeep.so");
    EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
}

// One Meridel per user and session without the bus too: the second start finds the lock held;
// the lock is not passed on to launched programs, and ends with its holder.
TEST(InstanceLock, OneHolderAtATime) {
    TemporaryFolder folder;
    const testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().c_str());
    EXPECT_EQ(InstanceLock::standardLocation(), folder / "Meridel/instance.lock");
    {
        const InstanceLock first(InstanceLock::standardLocation());
        ASSERT_EQ(first.outcome(), InstanceLock::Outcome::taken);
        // The second attempt comes from the same process and must fail too. A record lock taken
        // with fcntl would not do, because a process never conflicts with its own.
        const InstanceLock second(InstanceLock::standardLocation());
        EXPECT_EQ(second.outcome(), InstanceLock::Outcome::heldByOther);
        // Another process cannot take it either.
        const std::string command =
            "exec 9<>'" + (folder / "Meridel/instance.lock").string() + "'; flock -n 9";
        // The shell opens the lock file as descriptor 9, and flock -n gives up at once with a
        // non-zero status instead of waiting for the holder.
        EXPECT_NE(std::system(command.c_str()), 0);
    }
    // Both earlier objects ended with the block, so the same location can be locked again.
    const InstanceLock after(InstanceLock::standardLocation());
    EXPECT_EQ(after.outcome(), InstanceLock::Outcome::taken);

    const testing::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(InstanceLock::standardLocation(), std::nullopt);
    // Having no place for a lock is an outcome of its own, so a caller can tell it from another
    // running instance.
    EXPECT_EQ(InstanceLock(std::nullopt).outcome(), InstanceLock::Outcome::unavailable);
}

} // namespace
} // namespace meridel::linux_platform
