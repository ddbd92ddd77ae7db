#include "entries/IconTheme.h"

#include <gtest/gtest.h>

#include "TemporaryFolder.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

class IconThemeTest : public ::testing::Test {
protected:
    IconThemeTest() {
        // Paper inherits Base (and, by mistake, itself); hicolor comes last for every theme.
        folder.write("user-icons/Paper/index.theme",
                     "[Icon Theme]\nName=Paper\nInherits=Paper,Base\n"
                     "Directories=32x32/apps,64x64@2/apps\n\n"
                     "[32x32/apps]\nSize=32\nType=Fixed\n\n"
                     "[64x64@2/apps]\nSize=32\nScale=2\nType=Fixed\n");
        folder.write("user-icons/Paper/32x32/apps/clock.png", "png");
        folder.write("user-icons/Paper/64x64@2/apps/sharp.png", "png");
        folder.write("system-icons/Base/index.theme",
                     "[Icon Theme]\nName=Base\nDirectories=48x48/apps,16x16/apps\n"
                     "[48x48/apps]\nSize=48\n[16x16/apps]\nSize=16\nType=Threshold\n");
        folder.write("system-icons/Base/48x48/apps/clock.png", "png");
        folder.write("system-icons/Base/16x16/apps/mail.png", "png");
        folder.write("system-icons/Base/48x48/apps/mail.svg", "svg");
        folder.write("system-icons/hicolor/index.theme",
                     "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,scalable/apps\n"
                     "[16x16/apps]\nSize=16\nType=Fixed\n"
                     "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        folder.write("system-icons/hicolor/scalable/apps/editor.svg", "svg");
        folder.write("system-icons/hicolor/16x16/apps/editor.png", "png");
        folder.write("pixmaps/python3.11.xpm", "xpm");
        folder.write("pixmaps/logo.png", "png");
    }

    IconTheme lookup(const std::string& theme) {
        return IconTheme(theme,
                         {{folder / "user-icons", folder / "system-icons"}, {folder / "pixmaps"}});
    }

    TemporaryFolder folder;
};

TEST_F(IconThemeTest, FindsTheFileTheDesktopWouldShow) {
    const struct {
        const char* theme;
        const char* icon;
        int size;
        const char* expected; // below the fixture folder; empty when none
    } cases[] = {
        {"Paper", "clock", 32, "user-icons/Paper/32x32/apps/clock.png"},
        // The closest size of the user's theme wins over an exact one of a theme it inherits.
        {"Paper", "clock", 48, "user-icons/Paper/32x32/apps/clock.png"},
        {"Base", "clock", 48, "system-icons/Base/48x48/apps/clock.png"},
        // Inherited, at the size asked (a threshold folder takes sizes near its own).
        {"Paper", "mail", 17, "system-icons/Base/16x16/apps/mail.png"},
        {"Paper", "mail", 48, "system-icons/Base/48x48/apps/mail.svg"},
        // hicolor after every theme, also an unknown one; scalable matches any size in range.
        {"Paper", "editor", 64, "system-icons/hicolor/scalable/apps/editor.svg"},
        {"NoSuchTheme", "editor", 16, "system-icons/hicolor/16x16/apps/editor.png"},
        {"", "editor", 16, "system-icons/hicolor/16x16/apps/editor.png"},
        // A name given with its file ending.
        {"Paper", "editor.svg", 64, "system-icons/hicolor/scalable/apps/editor.svg"},
        // Drawn for twice the scale: still better than nothing.
        {"Paper", "sharp", 32, "user-icons/Paper/64x64@2/apps/sharp.png"},
        // The pixmaps folder, by name or by file name.
        {"Paper", "python3.11", 48, "pixmaps/python3.11.xpm"},
        {"Paper", "logo.png", 48, "pixmaps/logo.png"},
        {"Paper", "unknown", 48, ""},
        {"Paper", "", 48, ""},
        // Names that would leave the theme folders name nothing.
        {"Paper", "../Base/48x48/apps/clock", 48, ""},
        {"../system-icons/Base", "clock", 48, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.theme) + " " + test.icon);
        auto theme = lookup(test.theme);
        const auto found = theme.find(test.icon, test.size);
        if (*test.expected)
            EXPECT_EQ(found, folder / test.expected);
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

TEST_F(IconThemeTest, AnAbsolutePathIsTakenWhenItIsAFile) {
    auto theme = lookup("Paper");
    EXPECT_EQ(theme.find((folder / "pixmaps/logo.png").string(), 48), folder / "pixmaps/logo.png");
    EXPECT_EQ(theme.find((folder / "pixmaps/none.png").string(), 48), std::nullopt);
    EXPECT_EQ(theme.find(folder.path().string(), 48), std::nullopt);
}

} // namespace
} // namespace meridel::linux_platform
