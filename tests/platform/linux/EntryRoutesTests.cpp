#include "entries/EntryRoutes.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "entries/DesktopEntry.h"
#include "entries/InstalledApplications.h"
#include "entries/RoutedEntry.h"

namespace meridel::linux_platform {
namespace {

namespace fs = std::filesystem;
using Kind = RouteOutcome::Kind;
using testing::readText;
using testing::TemporaryFolder;

constexpr const char* kEditor = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Editor\n"
                                "Exec=/bin/true --edit %F\n"
                                "MimeType=text/plain;\n";

// A user's data and configuration folders and a system's, with Meridel's command.
struct Desktop {
    TemporaryFolder folder;
    fs::path system = folder / "system";
    fs::path user = folder / "user";
    fs::path command = folder.write("bundle/meridel", "#!/bin/sh\n");

    Desktop() { fs::permissions(command, fs::perms::owner_all); }

    RouteFolders folders() const {
        RouteFolders routes;
        routes.userApplications = user / "applications";
        routes.userAutostart = folder / "config" / "autostart";
        routes.systemAutostart = {folder / "xdg" / "autostart"};
        routes.keptEntries = user / "Meridel" / "kept-entries";
        routes.dataFolders = {user, system};
        routes.command = command;
        routes.userBusServices = user / "dbus-1" / "services";
        routes.systemBusServices = {system / "dbus-1" / "services"};
        return routes;
    }
    fs::path systemEntry(const std::string& id, const std::string& text = kEditor) const {
        return folder.write("system/applications/" + id + ".desktop", text);
    }
    fs::path routeOf(const std::string& id) const {
        return user / "applications" / (id + ".desktop");
    }
};

// The route stands in the user's folder under the original's ID, follows the original when the
// package replaces it, and goes when no application asks for it.
TEST(EntryRoutes, FollowTheApplicationsAndTheirOriginals) {
    Desktop desktop;
    const fs::path original = desktop.systemEntry("org.example.Editor");
    EntryRoutes routes(desktop.folders());
    const std::vector<RouteWish> wishes{{"ID-1", original}};

    auto outcomes = routes.keep(wishes);
    EXPECT_EQ(outcomes["ID-1"], (RouteOutcome{Kind::routed, {}}));
    const fs::path route = desktop.routeOf("org.example.Editor");
    const auto mark = routedEntryMark(route);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->original, original);
    EXPECT_NE(readText(route).find("start ID-1 -- %F"), std::string::npos);
    EXPECT_EQ(routes.originals(), std::set<fs::path>{original});

    // Kept again with nothing changed, the file is not written again.
    const auto written = fs::last_write_time(route);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    routes.keep(wishes);
    EXPECT_EQ(fs::last_write_time(route), written);

    // The package's update (replaced by a rename, as dpkg does) is followed.
    const fs::path update = desktop.folder.write(
        "update.desktop", std::string(kEditor) + "Name[de]=Bearbeiter\nKeywords=text;\n");
    fs::rename(update, original);
    routes.keep(wishes);
    EXPECT_NE(readText(route).find("Name[de]=Bearbeiter"), std::string::npos);
    EXPECT_EQ(routedEntryMark(route)->originalModified, modificationTime(original));
    // The original's time is written as people and other programs read file times: since 1970.
    const timespec times[2] = {{1767225600, 5}, {1767225600, 5}}; // 2026-01-01 00:00 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, 0), 0);
    routes.keep(wishes);
    EXPECT_EQ(routedEntryMark(route)->originalModified, 1'767'225'600'000'000'005);

    // Asked for no more (interception off, the application removed): gone.
    routes.keep({});
    EXPECT_FALSE(fs::exists(route));
    EXPECT_TRUE(fs::exists(original));
}

// A user's own entry of the ID is left as it is, unless the user lets Meridel stand in for it;
// then it comes back byte for byte when the route goes. Files of others are never touched.
TEST(EntryRoutes, LeaveTheUsersOwnEntriesUnlessAllowed) {
    Desktop desktop;
    const std::string own = "# mine\n" + std::string(kEditor) + "Name[fr]=Éditeur\n";
    const fs::path usersEntry =
        desktop.folder.write("user/applications/org.example.Editor.desktop", own);
    const fs::path other = desktop.folder.write("user/applications/other.desktop", kEditor);
    EntryRoutes routes(desktop.folders());

    auto outcomes = routes.keep({{"ID-1", usersEntry}});
    EXPECT_EQ(outcomes["ID-1"].kind, Kind::usersOwnEntry);
    EXPECT_EQ(readText(usersEntry), own);

    outcomes = routes.keep({{"ID-1", usersEntry, true}});
    EXPECT_EQ(outcomes["ID-1"].kind, Kind::routed);
    const auto mark = routedEntryMark(usersEntry);
    ASSERT_TRUE(mark);
    EXPECT_EQ(readText(mark->original), own);
    // The route made from the kept copy reads as the user's entry.
    const auto read = readDesktopEntry(usersEntry, {desktop.user, desktop.system});
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().exec, "/bin/true --edit %F");
    // Kept again later, without being asked again, it stays routed.
    EXPECT_EQ(routes.keep({{"ID-1", usersEntry}})["ID-1"].kind, Kind::routed);

    routes.keep({});
    EXPECT_EQ(readText(usersEntry), own);
    EXPECT_FALSE(routedEntryMark(usersEntry));
    EXPECT_EQ(readText(other), kEditor);
}

// The system's autostart entry of the application starts it at login: that start is routed in
// the user's autostart folder, unless the user keeps an autostart entry of that name.
TEST(EntryRoutes, RouteTheSystemsAutostartOfTheApplication) {
    Desktop desktop;
    const fs::path original = desktop.systemEntry("org.example.Editor");
    const fs::path systemAutostart =
        desktop.folder.write("xdg/autostart/org.example.Editor.desktop",
                             std::string(kEditor) + "X-GNOME-Autostart-Phase=Applications\n");
    const fs::path notes = desktop.systemEntry("org.example.Notes");
    desktop.folder.write("xdg/autostart/org.example.Notes.desktop", kEditor);
    const fs::path usersAutostart = desktop.folder.write(
        "config/autostart/org.example.Notes.desktop", "# mine\n" + std::string(kEditor));
    EntryRoutes routes(desktop.folders());

    routes.keep({{"ID-1", original}, {"ID-2", notes}});
    const fs::path route = desktop.folder / "config" / "autostart" / "org.example.Editor.desktop";
    const auto mark = routedEntryMark(route);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->original, systemAutostart);
    EXPECT_NE(readText(route).find("X-GNOME-Autostart-Phase=Applications"), std::string::npos);
    // It starts the autostart entry's own command, whose options may differ from the menu's.
    EXPECT_NE(readText(route).find("start ID-1 --autostart -- %F"), std::string::npos);
    EXPECT_EQ(readText(usersAutostart), "# mine\n" + std::string(kEditor));

    // Removing every route (before an uninstall) leaves what is not Meridel's.
    EXPECT_EQ(routes.removeAll(), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(route));
    EXPECT_FALSE(fs::exists(desktop.routeOf("org.example.Editor")));
    EXPECT_FALSE(fs::exists(desktop.routeOf("org.example.Notes")));
    EXPECT_TRUE(fs::exists(usersAutostart));
    EXPECT_TRUE(fs::exists(systemAutostart));
}

// A bus-activatable application is started on demand by the session bus (as desktops ask it
// when they start one): its service is routed beside its entry, so that start is in the zone
// too, and goes with the route; a service file of the user's own is left alone.
TEST(EntryRoutes, RouteTheBusServiceOfABusActivatableApplication) {
    Desktop desktop;
    const fs::path clocks =
        desktop.systemEntry("org.example.Clocks", std::string(kEditor) + "DBusActivatable=true\n");
    const fs::path service = desktop.folder.write(
        "system/dbus-1/services/org.example.Clocks.service",
        "[D-BUS Service]\nName=org.example.Clocks\nExec=/bin/true --gapplication-service\n"
        "SystemdService=app-clocks.service\n");
    const fs::path editor = desktop.systemEntry("org.example.Editor");
    desktop.folder.write("system/dbus-1/services/org.example.Editor.service",
                         "[D-BUS Service]\nName=org.example.Editor\nExec=/bin/true\n");
    EntryRoutes routes(desktop.folders());
    routes.keep({{"ID-1", clocks}, {"ID-2", editor}});
    const fs::path route = desktop.user / "dbus-1/services/org.example.Clocks.service";
    const std::string text = readText(route);
    EXPECT_NE(text.find("Name=org.example.Clocks\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=" + desktop.command.string() +
                        " start ID-1 --bus-service org.example.Clocks --\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("SystemdService"), std::string::npos); // the bus runs the command
    EXPECT_NE(text.find("X-Meridel-Original=" + service.string()), std::string::npos);
    EXPECT_TRUE(routes.takeBusServicesChanged());
    EXPECT_FALSE(routes.takeBusServicesChanged());
    EXPECT_EQ(busServiceCommand(service),
              (std::vector<std::string>{"/bin/true", "--gapplication-service"}));
    // Only a bus-activatable entry's service is routed.
    EXPECT_FALSE(fs::exists(desktop.user / "dbus-1/services/org.example.Editor.service"));

    routes.keep({{"ID-2", editor}});
    EXPECT_FALSE(fs::exists(route));
    EXPECT_TRUE(routes.takeBusServicesChanged());

    const fs::path own = desktop.folder.write("user/dbus-1/services/org.example.Clocks.service",
                                              "[D-BUS Service]\nName=org.example.Clocks\n"
                                              "Exec=/opt/mine\n");
    routes.keep({{"ID-1", clocks}});
    EXPECT_EQ(readText(own), "[D-BUS Service]\nName=org.example.Clocks\nExec=/opt/mine\n");
    EXPECT_EQ(routes.removeAll(), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(own));
}

// What cannot be routed says why, and writes nothing: a hidden or missing original, and an entry
// whose ID the desktop starts another entry by (Meridel's own entry for a program added from a
// file, named as an installed application; an entry shadowed by one earlier in the folders).
TEST(EntryRoutes, RefuseWhatCannotBeRouted) {
    Desktop desktop;
    const fs::path hidden = desktop.systemEntry("hidden", std::string(kEditor) + "Hidden=true\n");
    const fs::path installed = desktop.systemEntry("firefox");
    const fs::path added = desktop.folder.write("user/Meridel/entries/firefox.desktop", kEditor);
    EntryRoutes routes(desktop.folders());
    const auto outcomes =
        routes.keep({{"ID-1", hidden}, {"ID-2", desktop.folder / "gone.desktop"}, {"ID-3", added}});
    EXPECT_EQ(outcomes.at("ID-1").kind, Kind::notRouted);
    EXPECT_EQ(outcomes.at("ID-2").kind, Kind::notRouted);
    EXPECT_EQ(outcomes.at("ID-3"),
              (RouteOutcome{Kind::notRouted,
                            "桌面会以这个条目 ID 启动另一个条目：" + installed.string()}));
    EXPECT_FALSE(fs::exists(desktop.user / "applications"));

    // Meridel's own entry of a program whose ID nothing else has is routed like any other.
    const fs::path tool = desktop.folder.write("user/Meridel/entries/tool.desktop", kEditor);
    EXPECT_EQ(routes.keep({{"ID-4", tool}}).at("ID-4").kind, Kind::routed);
    EXPECT_EQ(routedEntryMark(desktop.routeOf("tool"))->original, tool);
}

// Wherever Meridel looks an application up, its route is not the application: the entry it
// stands for is (so Meridel never starts or recognises its own command as the application).
TEST(EntryRoutes, AreSeenThroughByEveryLookUp) {
    Desktop desktop;
    const fs::path original = desktop.systemEntry("org.example.Editor");
    EntryRoutes routes(desktop.folders());
    routes.keep({{"ID-1", original}});
    const fs::path route = desktop.routeOf("org.example.Editor");
    ASSERT_TRUE(routedEntryMark(route));

    EXPECT_EQ(findDesktopEntry("org.example.Editor", {desktop.user, desktop.system}), original);
    const auto read = readDesktopEntry(route, {desktop.user, desktop.system});
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().exec, "/bin/true --edit %F");
    EXPECT_EQ(read.value().identifier, "org.example.Editor");

    InstalledApplicationFolders folders;
    folders.userData = desktop.user;
    folders.systemData = {desktop.system};
    const auto installed = installedApplications(folders);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed.front().path, original);
    EXPECT_EQ(EntryRoutes::originalOf(route), original);
}

} // namespace
} // namespace meridel::linux_platform
