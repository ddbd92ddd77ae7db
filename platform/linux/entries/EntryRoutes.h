#pragma once

// Keeps the routed entries (RoutedEntry.h) in step with the managed applications: for each
// application that is a desktop entry and whose ordinary starts are to be taken over, an entry of
// the same desktop file ID in the user's applications folder, so that the desktop's starts (menus,
// docks, file managers, `xdg-open`, MIME defaults) go through Meridel and start the program in
// its zone the first time; and the same for the application's autostart entry, when the system
// starts it at login. Entries of Meridel's that no application asks for any more are removed,
// and a user's own entry that Meridel was allowed to route comes back as it was. A file Meridel
// did not write is never changed.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace meridel::linux_platform {

// Where routes go and what they run.
struct RouteFolders {
    std::filesystem::path userApplications; // $XDG_DATA_HOME/applications
    std::filesystem::path userAutostart;    // $XDG_CONFIG_HOME/autostart
    // The system's autostart folders in their order ($XDG_CONFIG_DIRS/autostart).
    std::vector<std::filesystem::path> systemAutostart;
    // Where the user's own entries are kept while Meridel's stand in their place.
    std::filesystem::path keptEntries; // $XDG_DATA_HOME/Meridel/kept-entries
    // The data folders desktop file IDs are named in, the user's first.
    std::vector<std::filesystem::path> dataFolders;
    // Meridel's command line, which the routed entries run.
    std::filesystem::path command;
    // Where the session bus finds the programs it starts on demand: the user's folder
    // ($XDG_DATA_HOME/dbus-1/services), ahead of the system's ($XDG_DATA_DIRS/dbus-1/services).
    std::filesystem::path userBusServices;
    std::vector<std::filesystem::path> systemBusServices;

    // The folders of this session's environment.
    static RouteFolders ofTheSession(const std::filesystem::path& command);
};

// An application whose desktop starts are to be routed.
struct RouteWish {
    std::string application;     // what `meridel start` names it by (its id)
    std::filesystem::path entry; // its desktop entry (its location)
    // The user allowed Meridel to stand in for the user's own entry of this ID.
    bool replaceUsersOwn = false;
    bool operator==(const RouteWish&) const = default;
};

// How an application's desktop starts go.
struct RouteOutcome {
    enum class Kind {
        routed,        // through Meridel's entry
        usersOwnEntry, // the user keeps an entry of that ID: not routed without consent
        notRouted,     // the entry cannot be routed (unreadable, hidden …): `detail` says why
        notWritten,    // the routed entry could not be written: `detail` says why
    };
    Kind kind = Kind::notRouted;
    std::string detail;
    bool operator==(const RouteOutcome&) const = default;
};

// The system's autostart entry of the application's entry: the first of its file name in the
// system's autostart `folders` (those of the session: systemAutostartFolders).
std::optional<std::filesystem::path>
systemAutostartEntry(const std::filesystem::path& entry,
                     const std::vector<std::filesystem::path>& folders);
std::vector<std::filesystem::path> systemAutostartFolders();

class EntryRoutes {
public:
    explicit EntryRoutes(RouteFolders folders);

    // Writes the routes `wishes` ask for where they are missing or out of date (the original
    // changed, Meridel's command moved), and removes every route of Meridel's that no wish asks
    // for; the outcome for each wish, by its application.
    std::map<std::string, RouteOutcome> keep(const std::vector<RouteWish>& wishes);
    // Removes every route of Meridel's in the user's folders and restores the user's own
    // entries; the files that could not be removed or restored.
    std::vector<std::filesystem::path> removeAll();
    // Every route of Meridel's in the user's folders, with the original it stands for.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> routes() const;
    // The originals the routes kept last were made from: a change to one asks for `keep` again.
    const std::set<std::filesystem::path>& originals() const { return originals_; }
    // Whether a bus service file was written or removed since last asked: the session bus reads
    // its folders again when told.
    bool takeBusServicesChanged() { return std::exchange(busServicesChanged_, false); }

    // The routed entry's place for an application's entry: the user's applications folder
    // under the entry's desktop file ID.
    std::filesystem::path targetOf(const std::filesystem::path& entry) const;
    // The entry a location stands for: the original of a routed entry, else itself.
    static std::filesystem::path originalOf(const std::filesystem::path& entry);

private:
    // Writes `original` routed at `target` unless it is there already as it would be written.
    RouteOutcome route(const std::filesystem::path& original, const std::string& application,
                       const std::filesystem::path& target, bool autostart = false);
    // Removes Meridel's route at `target`, putting back the user's own entry it stood for.
    bool unroute(const std::filesystem::path& target);
    // The system autostart entry of the entry's file name, if the system starts it at login.
    std::optional<std::filesystem::path>
    systemAutostartOf(const std::filesystem::path& entry) const;

    // Routes the bus service of a bus-activatable entry, so that a start on demand (a message
    // to the application's bus name, which desktops send on a start) is in the zone too.
    void routeBusService(const std::filesystem::path& original, const std::string& application,
                         std::set<std::filesystem::path>& wanted);
    // Removes Meridel's bus service files not in `wanted` (all, with none); those that could not
    // be removed go to `remaining`.
    void unrouteBusServices(const std::set<std::filesystem::path>* wanted,
                            std::vector<std::filesystem::path>* remaining = nullptr);

    RouteFolders folders_;
    std::set<std::filesystem::path> originals_;
    bool busServicesChanged_ = false;
};

} // namespace meridel::linux_platform
