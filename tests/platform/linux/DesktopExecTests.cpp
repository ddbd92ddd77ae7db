#include "DesktopExec.h"

#include <gtest/gtest.h>

namespace meridel::linux_platform {
namespace {

using Command = std::optional<std::vector<std::string>>;

TEST(DesktopExec, SplitsByTheQuotingRules) {
    const struct {
        const char* exec;
        Command arguments;
    } cases[] = {
        {"firefox-esr %u", std::vector<std::string>{"firefox-esr", "%u"}},
        {"  spaced   out  ", std::vector<std::string>{"spaced", "out"}},
        {R"("/opt/My App/app" --flag)", std::vector<std::string>{"/opt/My App/app", "--flag"}},
        {R"(sh -c "echo \"hi\" \$HOME \`x\` \\ done")",
         std::vector<std::string>{"sh", "-c", R"(echo "hi" $HOME `x` \ done)"}},
        {R"(app "")", std::vector<std::string>{"app", ""}},
        {R"(app "a\b")", std::vector<std::string>{"app", R"(a\b)"}}, // other escapes stay
        {R"(app "open)", std::nullopt},
        {R"(app "a"b)", std::nullopt},
        {R"(app a"b")", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitDesktopExec(c.exec), c.arguments) << c.exec;
}

TEST(DesktopExec, ExpandsFieldCodesForAStartWithoutFiles) {
    const DesktopExecFields fields{"Web 浏览器", "chromium",
                                   "/usr/share/applications/chromium.desktop"};
    const struct {
        const char* exec;
        Command command;
    } cases[] = {
        {"chromium %U", std::vector<std::string>{"chromium"}},
        {"app %f %F %u %U %d %D %n %N %v %m", std::vector<std::string>{"app"}},
        {"app %i", std::vector<std::string>{"app", "--icon", "chromium"}},
        {"app --name=%c --entry %k",
         std::vector<std::string>{"app", "--name=Web 浏览器", "--entry",
                                  "/usr/share/applications/chromium.desktop"}},
        {"app 100%% %z x%zy", std::vector<std::string>{"app", "100%", "xy"}},
        {R"("/opt/A B/app" "%c")", std::vector<std::string>{"/opt/A B/app", "Web 浏览器"}},
        {"/usr/bin/flatpak run --branch=stable --command=firefox org.mozilla.firefox @@u %u @@",
         std::vector<std::string>{"/usr/bin/flatpak", "run", "--branch=stable", "--command=firefox",
                                  "org.mozilla.firefox", "@@u", "@@"}},
        {"%U", std::nullopt},
        {R"(app "unclosed)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandDesktopExec(c.exec, fields), c.command) << c.exec;
    EXPECT_EQ(expandDesktopExec("app %i", DesktopExecFields{}), (std::vector<std::string>{"app"}));
}

TEST(DesktopExec, FlatpakGetsTheZoneRightAfterRun) {
    using Arguments = std::vector<std::string>;
    EXPECT_EQ(withFlatpakTimeZone({"/usr/bin/flatpak", "run", "--branch=stable", "org.x.App"},
                                  "Asia/Tokyo"),
              (Arguments{"/usr/bin/flatpak", "run", "--env=TZ=Asia/Tokyo", "--branch=stable",
                         "org.x.App"}));
    EXPECT_EQ(withFlatpakTimeZone({"flatpak", "--user", "run", "org.x.App"}, "UTC"),
              (Arguments{"flatpak", "--user", "run", "--env=TZ=UTC", "org.x.App"}));
    EXPECT_EQ(withFlatpakTimeZone({"firefox", "run"}, "UTC"), (Arguments{"firefox", "run"}));
    EXPECT_EQ(withFlatpakTimeZone({"flatpak", "list"}, "UTC"), (Arguments{"flatpak", "list"}));
}

} // namespace
} // namespace meridel::linux_platform
