/*
 * Feeds the text of a process's cgroup file to the parser and checks which launcher, application
 * and unit it reads from it, or that it finds none. The last check joins the two directions: a
 * name built by transientScopeName must read back as the identifier it was built from.
 */
#include "desktop/SystemdScope.h"

#include <gtest/gtest.h>

namespace meridel::linux_platform {
namespace {

// /proc/PID/cgroup as desktops leave it: the unit names the application a desktop started, with
// the desktop file ID escaped as systemd-escape does.
TEST(SystemdScope, TheDesktopsUnitNamesTheApplication) {
    // In app-gnome-firefox\x2desr-2417.scope the plain dashes separate launcher, application and
    // number, and \x2d turns back into the dash of firefox-esr, while the unit keeps its escaped
    // form. With one dash fewer, as for dolphin, the launcher is empty but there is still a scope.
    // One dash too many, as in my-app, makes the parts ambiguous and gives no scope at all.
    const struct {
        const char* name;
        const char* cgroup;
        std::optional<DesktopScope> scope;
    } cases[] = {
        {"GNOME's scope",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-firefox\\x2desr-2417.scope\n",
         DesktopScope{"gnome", "firefox-esr", "app-gnome-firefox\\x2desr-2417.scope"}},
        {"GNOME's D-Bus-activated service",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.Nautilus@0a1b2c.service\n",
         DesktopScope{"gnome", "org.gnome.Nautilus",
                      "app-gnome-org.gnome.Nautilus@0a1b2c.service"}},
        {"KDE's scope without a launcher",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.kde.dolphin-5f0b4c9e.scope\n",
         DesktopScope{"", "org.kde.dolphin", "app-org.kde.dolphin-5f0b4c9e.scope"}},
        {"KDE's service without a random part",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.kate.service\n",
         DesktopScope{"", "org.kde.kate", "app-org.kde.kate.service"}},
        {"Meridel's own",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-meridel-com.alibabainc.dingtalk-8812.scope\n",
         DesktopScope{"meridel", "com.alibabainc.dingtalk",
                      "app-meridel-com.alibabainc.dingtalk-8812.scope"}},
        {"a cgroup of the program's own below the unit",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-chromium-77.scope/renderers\n",
         DesktopScope{"gnome", "chromium", "app-gnome-chromium-77.scope"}},
        {"the legacy hierarchy",
         "12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/"
         "app-gnome-gimp-31.scope\n",
         DesktopScope{"gnome", "gimp", "app-gnome-gimp-31.scope"}},
        {"a terminal's session", "0::/user.slice/user-1000.slice/session-3.scope\n", std::nullopt},
        {"a service", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/dbus.service\n",
         std::nullopt},
        {"a name with an unescaped dash",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-my-app-1.scope\n",
         std::nullopt},
        {"nothing", "", std::nullopt},
    };
    // The comparison covers all parts of the scope, so a right application with a wrong launcher
    // or unit fails too.
    for (const auto& c : cases)
        EXPECT_EQ(desktopScope(c.cgroup), c.scope) << c.name;
    // What Meridel names its own scopes reads back as the application it launched.
    EXPECT_EQ(desktopScope("0::/app.slice/" + transientScopeName("org.example.My-App", 42) + "\n"),
              (DesktopScope{"meridel", "org.example.My-App",
                            transientScopeName("org.example.My-App", 42)}));
}

} // namespace
} // namespace meridel::linux_platform
