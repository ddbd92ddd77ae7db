#include "entries/RoutedEntry.h"

#include <memory>

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "entries/DesktopEntry.h"
#include "entries/DesktopExec.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Nothing here creates this path. The tests that use it compare text and files, and do not pass
// the entry to readDesktopEntry, which wants the command to be there.
const fs::path kCommand = "/opt/Meridel.app/Contents/MacOS/meridel";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)>;

// Translations are kept because GLib otherwise drops those of other locales, and a lost
// Name[zh_CN] would go unnoticed. A failed load is reported but does not end the test: the key
// file is then empty.
KeyFile keysOf(const fs::path& file) {
    KeyFile keys(g_key_file_new(), &g_key_file_unref);
    EXPECT_TRUE(
        g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        << file;
    return keys;
}

std::string valueOf(GKeyFile* keys, const char* group, const char* key) {
    gchar* value = g_key_file_get_value(keys, group, key, nullptr);
    std::string text = value ? value : "<none>";
    g_free(value);
    return text;
}

// An editor's entry as packages ship them: translations, MIME types, an action, a window class,
// a comment, bus activation.
constexpr const char* kEditorEntry = "# The editor's entry\n"
                                     "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Editor\n"
                                     "Name[zh_CN]=编辑器\n"
                                     "GenericName=Text Editor\n"
                                     "Comment[de]=Texte bearbeiten\n"
                                     "Icon=org.example.Editor\n"
                                     "Exec=editor --new-window %F\n"
                                     "TryExec=editor\n"
                                     "DBusActivatable=true\n"
                                     "MimeType=text/plain;text/x-c;\n"
                                     "Categories=Utility;TextEditor;\n"
                                     "Keywords=text;code;\n"
                                     "StartupWMClass=Editor\n"
                                     "StartupNotify=true\n"
                                     "Actions=new-window;\n"
                                     "\n"
                                     "[Desktop Action new-window]\n"
                                     "Name=New Window\n"
                                     "Name[zh_CN]=新窗口\n"
                                     "Exec=editor --new-window\n";

// Everything the desktop shows and matches by stays as the original has it; only what makes the
// start Meridel's changes, and the entry says it is Meridel's and from which original.
TEST(RoutedEntry, KeepsEveryKeyButWhatMakesTheStartMeridels) {
    TemporaryFolder folder;
    const fs::path original =
        folder.write("system/applications/org.example.Editor.desktop", kEditorEntry);
    const fs::path target = folder / "user/applications/org.example.Editor.desktop";
    // Meridel's command is there: the desktop takes the entry (its TryExec).
    const fs::path command = folder.write("bin/meridel", "#!/bin/sh\n");
    fs::permissions(command, fs::perms::owner_all);
    ASSERT_TRUE(writeRoutedEntry(original, "org.example.Editor", target, command));

    const auto before = keysOf(original);
    const auto after = keysOf(target);
    gsize groupCount = 0;
    gchar** groups = g_key_file_get_groups(before.get(), &groupCount);
    for (gsize g = 0; g < groupCount; ++g) {
        gsize keyCount = 0;
        gchar** keys = g_key_file_get_keys(before.get(), groups[g], &keyCount, nullptr);
        for (gsize k = 0; k < keyCount; ++k) {
            const std::string key = keys[k];
            if (key == "Exec" || key == "TryExec" || key == "DBusActivatable")
                continue;
            EXPECT_EQ(valueOf(after.get(), groups[g], keys[k]),
                      valueOf(before.get(), groups[g], keys[k]))
                << groups[g] << " " << key;
        }
        g_strfreev(keys);
    }
    g_strfreev(groups);

    const char* entry = "Desktop Entry";
    EXPECT_EQ(valueOf(after.get(), entry, "Exec"),
              routedExec("editor --new-window %F", command, "org.example.Editor"));
    EXPECT_EQ(valueOf(after.get(), "Desktop Action new-window", "Exec"),
              routedExec("editor --new-window", command, "org.example.Editor", "new-window"));
    EXPECT_EQ(valueOf(after.get(), entry, "DBusActivatable"), "false");
    EXPECT_EQ(valueOf(after.get(), entry, "TryExec"), command.string());
    EXPECT_EQ(routedEntryMark(target), (RoutedEntryMark{original, modificationTime(original)}));
    EXPECT_EQ(routedEntryMark(original), std::nullopt);
    // The desktop reads it as the same application.
    const auto desktopRead = [&] {
        return std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)>(
            g_desktop_app_info_new_from_filename(target.c_str()), &g_object_unref);
    };
    ASSERT_TRUE(desktopRead());
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(desktopRead().get())), "Editor");
    // Without Meridel's command, the desktop passes over the entry to the original of the same
    // ID.
    fs::remove(command);
    EXPECT_FALSE(desktopRead());
}

// One Exec value of an original and what a start through its routed line must hand to the command.
// The name becomes part of the test's name, so it holds letters and digits only.
struct ExecCase {
    const char* name;
    const char* original;
    std::vector<std::string> files;
    std::optional<std::string> action;
    std::vector<std::string> started; // after the command
};

// The routed line hands Meridel what the desktop would have handed the original: the files or
// links of its file field code, after "--" so that no file is taken for an option.
const ExecCase kExecCases[] = {
    {"filesOfALine",
     "editor %F",
     {"a.txt", "-b.txt"},
     std::nullopt,
     {"start", "org.example.Editor", "--", "a.txt", "-b.txt"}},
    {"aLink",
     "browser %u",
     {"https://example.org/?q=1&r=%20"},
     std::nullopt,
     {"start", "org.example.Editor", "--", "https://example.org/?q=1&r=%20"}},
    {"noFieldCode", "clock -digital", {}, std::nullopt, {"start", "org.example.Editor", "--"}},
    {"otherCodesAreMeridels",
     "editor --icon-name %i --title %c %k %U",
     {"x"},
     std::nullopt,
     {"start", "org.example.Editor", "--", "x"}},
    {"anEscapedPercent",
     "printf 100%% %f",
     {"y"},
     std::nullopt,
     {"start", "org.example.Editor", "--", "y"}},
    {"anAction",
     "editor --new-window",
     {},
     "new-window",
     {"start", "org.example.Editor", "--action", "new-window", "--"}},
};

class RoutedExec : public ::testing::TestWithParam<ExecCase> {};

// Compares whole argument lists. For "editor %F" with a.txt and -b.txt, the result is the command,
// start, org.example.Editor, --, a.txt, -b.txt: the original's own program and options are left
// out.
TEST_P(RoutedExec, CarriesTheFilesTheDesktopHandsOver) {
    const ExecCase& c = GetParam();
    const std::string line = routedExec(c.original, kCommand, "org.example.Editor", c.action);
    // Written to a file and read back as the desktop reads a string.
    KeyFile keys(g_key_file_new(), &g_key_file_unref);
    // The line is stored raw and read unescaped, so routedExec has to return text already escaped
    // for a key file, besides the quoting that Exec itself needs.
    g_key_file_set_value(keys.get(), "Desktop Entry", "Exec", line.c_str());
    gchar* read = g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr);
    ASSERT_TRUE(read);
    const auto command = expandDesktopExec(read, {}, c.files);
    // Freed before the assertion, which leaves the test at once when it fails.
    g_free(read);
    ASSERT_TRUE(command);
    std::vector<std::string> expected{kCommand.string()};
    expected.insert(expected.end(), c.started.begin(), c.started.end());
    EXPECT_EQ(*command, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoutedExec, ::testing::ValuesIn(kExecCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry the user keeps under the same ID is the user's: never replaced, never removed. Meridel's
// own is replaced (an updated original is followed) and removed.
TEST(RoutedEntry, NeverTouchesAnEntryMeridelDidNotWrite) {
    TemporaryFolder folder;
    const fs::path original =
        folder.write("system/applications/org.example.Editor.desktop", kEditorEntry);
    const std::string usersOwn = "[Desktop Entry]\nType=Application\nName=Mine\nExec=editor\n";
    // The user's entry carries no mark, and it sits exactly where the routed one would go.
    const fs::path target = folder.write("user/applications/org.example.Editor.desktop", usersOwn);

    const auto refused = writeRoutedEntry(original, "org.example.Editor", target, kCommand);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RouteRefusal::Kind::usersOwnEntry);
    // Leaving the user's entry in place counts as success, so the result does not tell whether a
    // file was removed. The text is compared for that.
    EXPECT_TRUE(removeRoutedEntry(target));
    EXPECT_EQ(testing::readText(target), usersOwn);

    fs::remove(target);
    ASSERT_TRUE(writeRoutedEntry(original, "org.example.Editor", target, kCommand));
    // The package changes the original: written again from it.
    folder.write("system/applications/org.example.Editor.desktop",
                 "[Desktop Entry]\nType=Application\nName=Editor 2\nExec=editor2 %U\n");
    // The target exists this time too, but Meridel wrote it, so it is replaced instead of refused.
    ASSERT_TRUE(writeRoutedEntry(original, "org.example.Editor", target, kCommand));
    // The temporary key file lives until the end of the whole expression, so the pointer taken
    // from it stays valid during the call.
    EXPECT_EQ(valueOf(keysOf(target).get(), "Desktop Entry", "Name"), "Editor 2");
    EXPECT_TRUE(removeRoutedEntry(target));
    EXPECT_FALSE(fs::exists(target));
}

// A hidden original is told apart from one that cannot be read, while a malformed file and a
// missing one give the same kind.
TEST(RoutedEntry, RefusesWhatIsNoEntryToStart) {
    TemporaryFolder folder;
    // Hidden=true in a desktop entry means that the application counts as deleted, even though the
    // rest of the entry is complete.
    const fs::path hidden =
        folder.write("applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\n"
                                                  "Exec=gone\nHidden=true\n");
    const fs::path broken = folder.write("applications/broken.desktop", "not an entry");
    const fs::path target = folder / "user/applications/x.desktop";
    const struct {
        fs::path original;
        RouteRefusal::Kind kind;
    } cases[] = {{hidden, RouteRefusal::Kind::originalHidden},
                 {broken, RouteRefusal::Kind::originalUnreadable},
                 {folder / "missing.desktop", RouteRefusal::Kind::originalUnreadable}};
    // The cases share one target. Each refusal must leave nothing there, or the next case would
    // start with an entry in its way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original);
        const auto written = writeRoutedEntry(c.original, "x", target, kCommand);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, c.kind);
        EXPECT_FALSE(fs::exists(target));
    }
}

} // namespace
} // namespace meridel::linux_platform
