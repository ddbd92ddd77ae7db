/*
 * Checks how the Exec line of a desktop entry becomes an argument list, with GLib and GIO as the
 * measure. Splitting handles quotes and escapes, and expanding also replaces field codes with
 * files, name, icon and entry path. Tables of lines pin down both steps, and then GIO really
 * launches entries from disk so that the arguments a program received can be compared with the
 * expanded command. The last test covers the time zone option added to flatpak commands.
 */
#include "entries/DesktopExec.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "BundleBuilder.h"
#include "PlatformTestSupport.h"
#include "TemporaryFolder.h"
#include "entries/DesktopEntry.h"

namespace meridel::linux_platform {
namespace {

using Command = std::optional<std::vector<std::string>>;

TEST(DesktopExec, SplitsAsGLibDoes) {
    // These lines are as they stand after the file's own escapes are undone. Quoted and bare
    // pieces that touch form one argument, so "a"b gives ab, and an empty pair of quotes gives an
    // empty argument. An unclosed quote or a line without words gives no result rather than an
    // empty list.
    const struct {
        const char* exec;
        Command arguments;
    } cases[] = {
        {"firefox-esr %u", std::vector<std::string>{"firefox-esr", "%u"}},
        {"  spaced   out  ", std::vector<std::string>{"spaced", "out"}},
        {"tabs\tand\nnewlines", std::vector<std::string>{"tabs", "and", "newlines"}},
        {R"("/opt/My App/app" --flag)", std::vector<std::string>{"/opt/My App/app", "--flag"}},
        {R"(sh -c "echo \"hi\" \$HOME \`x\` \\ done")",
         std::vector<std::string>{"sh", "-c", R"(echo "hi" $HOME `x` \ done)"}},
        {"sh -c 'exec foo --bar'", std::vector<std::string>{"sh", "-c", "exec foo --bar"}},
        {R"(wine C:\\windows\\start.exe /Unix My\ Game.lnk)",
         std::vector<std::string>{"wine", R"(C:\windows\start.exe)", "/Unix", "My Game.lnk"}},
        {R"(app "")", std::vector<std::string>{"app", ""}},
        {R"(app "a\b")", std::vector<std::string>{"app", R"(a\b)"}}, // other escapes stay
        {R"(app "a"b a"b")", std::vector<std::string>{"app", "ab", "ab"}},
        {R"(app "open)", std::nullopt},
        {"app 'open", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitDesktopExec(c.exec), c.arguments) << c.exec;
}

TEST(DesktopExec, ExpandsFieldCodesAsGioDoes) {
    // In order, the values for %c, %i and %k.
    const DesktopExecFields fields{"Web 浏览器", "chromium",
                                   "/usr/share/applications/chromium.desktop"};
    using Files = std::vector<std::string>;
    // Files go to the first file code only: in "app %f --then %u" the file replaces %f and %u gets
    // nothing. A line without a file code gets the file at its end. An unknown code such as %z is
    // dropped, so "x%zy" becomes "xy", and an argument made of nothing else disappears. A line
    // that expands to no program gives no result.
    const struct {
        const char* exec;
        Files files;
        Command command;
    } cases[] = {
        {"chromium %U", {}, std::vector<std::string>{"chromium"}},
        {"chromium %U",
         {"https://example.org/?a=1&b='2'", "/tmp/a b"},
         std::vector<std::string>{"chromium", "https://example.org/?a=1&b='2'", "/tmp/a b"}},
        {"chromium --new-window", {"x"}, std::vector<std::string>{"chromium", "--new-window", "x"}},
        {"app %f %F %u %U %d %D %n %N %v %m", {}, std::vector<std::string>{"app"}},
        {"app %f --then %u", {"one"}, std::vector<std::string>{"app", "one", "--then"}},
        {"app %i", {}, std::vector<std::string>{"app", "--icon", "chromium"}},
        {"app --name=%c --entry %k",
         {},
         std::vector<std::string>{"app", "--name=Web 浏览器", "--entry",
                                  "/usr/share/applications/chromium.desktop"}},
        {"app 100%% %z x%zy", {}, std::vector<std::string>{"app", "100%", "xy"}},
        // A code inside quotes is quoted again, as GIO quotes it.
        {R"("/opt/A B/app" "%c")", {}, std::vector<std::string>{"/opt/A B/app", "'Web 浏览器'"}},
        {"/usr/bin/flatpak run --branch=stable --command=firefox org.mozilla.firefox @@u %u @@",
         {},
         std::vector<std::string>{"/usr/bin/flatpak", "run", "--branch=stable", "--command=firefox",
                                  "org.mozilla.firefox", "@@u", "@@"}},
        {"%U", {}, std::nullopt},
        {R"(app "unclosed)", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandDesktopExec(c.exec, fields, c.files), c.command) << c.exec;
    // Without an icon, %i must leave out the --icon option too, or the program would get an option
    // with no value.
    EXPECT_EQ(expandDesktopExec("app %i", DesktopExecFields{}), (std::vector<std::string>{"app"}));
}

// Real-world Exec lines, as entries on disk, started by GIO's own launcher and by Meridel's: the
// program (here the test program, which records its arguments) receives the same arguments
// either way.
TEST(DesktopExec, StartsEveryEntryWithTheArgumentsGioGivesIt) {
    testing::TemporaryFolder folder;
    // The space and the apostrophe would split or break the argument if the path were put into a
    // command line without quoting.
    const std::string file = (folder / "a file's name.txt").string();
    // "@" stands for the recorder's path; the lines are written into the file as they stand,
    // with the format's own escapes.
    const struct {
        const char* name;
        std::string exec;
        std::vector<std::string> files;
    } cases[] = {
        {"browser", "@ %U", {}},
        {"shell", "@ -c 'exec foo --bar' %F", {file}},
        {"wine",
         R"(@ WINEPREFIX="/home/u/.wine" wine C:\\\\windows\\\\command\\\\start.exe /Unix /home/u/.wine/dosdevices/c:/users/Public/Desktop/Game.lnk)",
         {}},
        {"escaped space", R"(@ /opt/Game\\ Launcher/run.sh)", {}},
        {"tabs", "@\\t--flag\\t%f", {file}},
        {"codes", "@ --name=%c --entry %k %i 100%%", {}},
        {"code in quotes", R"(@ "%c")", {}},
        {"quotes", R"(@ 'single quoted' "double \\"quoted\\"" %F)", {file}},
        {"no file code", "@ --new-window", {file}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered because the case names contain spaces, which would split the program's path
        // where it stands unquoted in the Exec line.
        const std::string name = "case" + std::to_string(index++);
        // Each case has its own recorder, so its launch records can't mix with those of another
        // case.
        const auto recorder =
            testing::BundleBuilder(folder / (name + ".app")).testProgram("lifetime-ms=1").build();
        const std::string program = (recorder / "Contents/MacOS/App").string();
        std::string exec = c.exec;
        // Only the first "@" is replaced, and each line has to contain one: replace throws when
        // find has found nothing.
        exec.replace(exec.find('@'), 1, program);
        // Two layers of escapes apply to this file. In the wine case, four backslashes in the file
        // become two when the entry is read and one when the command is split, giving C:\windows.
        // In the tabs case, the file holds a backslash and a t, which reading turns into a tab
        // that separates arguments.
        const auto entry = folder.write("applications/" + name + ".desktop",
                                        "[Desktop Entry]\nType=Application\nName=Clock 时钟\n"
                                        "Icon=clock\nExec=" +
                                            exec + "\n");

        // GIO's launcher.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr);
        GList* files = nullptr;
        // Appending may change the head of the list, so the result has to be kept. The list owns
        // the file objects until it is freed together with them after the launch.
        for (const auto& path : c.files)
            files = g_list_append(files, g_file_new_for_path(path.c_str()));
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), files, nullptr, &error);
        g_list_free_full(files, g_object_unref);
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "");
        // The launch returns without waiting for the program, so its record may appear a little
        // later.
        ASSERT_TRUE(
            testing::eventually([&] { return testing::launchRecords(recorder).size() == 1; }));

        // Meridel's, from the entry as the platform reads it.
        const auto read = readDesktopEntry(entry, {});
        ASSERT_TRUE(read);
        // The name, icon and path come from the same entry GIO was given, so %c, %i and %k must
        // expand alike on both sides.
        const auto command = expandDesktopExec(
            read.value().exec, {read.value().name, read.value().icon, entry.string()}, c.files);
        ASSERT_TRUE(command);
        // Compared as a whole, so the recorded list must start with the program's path, as the
        // command does.
        EXPECT_EQ(testing::launchRecords(recorder)[0]["arguments"].get<std::vector<std::string>>(),
                  *command);
    }
}

TEST(DesktopExec, FlatpakGetsTheZoneRightAfterRun) {
    using Arguments = std::vector<std::string>;
    // The option belongs to flatpak's run command, so it has to stand before the application's
    // name; anything after that name would go to the application.
    EXPECT_EQ(withFlatpakTimeZone({"/usr/bin/flatpak", "run", "--branch=stable", "org.x.App"},
                                  "Asia/Tokyo"),
              (Arguments{"/usr/bin/flatpak", "run", "--env=TZ=Asia/Tokyo", "--branch=stable",
                         "org.x.App"}));
    // The place is found by looking for "run", not by a fixed position, since options such as
    // --user may come before it.
    EXPECT_EQ(withFlatpakTimeZone({"flatpak", "--user", "run", "org.x.App"}, "UTC"),
              (Arguments{"flatpak", "--user", "run", "--env=TZ=UTC", "org.x.App"}));
    // An argument "run" alone is not enough: the program must be flatpak, and a flatpak command
    // without "run" is left unchanged as well.
    EXPECT_EQ(withFlatpakTimeZone({"firefox", "run"}, "UTC"), (Arguments{"firefox", "run"}));
    EXPECT_EQ(withFlatpakTimeZone({"flatpak", "list"}, "UTC"), (Arguments{"flatpak", "list"}));
}

} // namespace
} // namespace meridel::linux_platform
