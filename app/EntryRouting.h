#pragma once

// Keeps the routed entries in step with the model (see entries/EntryRoutes.h): whenever the
// managed applications, their interception or the takeover switch change, and whenever an
// original entry a route was made from changes on disk (a package update), the routes are
// written or removed again, off the event loop's way (a few small files). Only the Meridel that
// holds the bus name keeps them.

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "entries/EntryRoutes.h"
#include "storage/Uuid.h"

namespace meridel {
struct ManagedApplication;
}

namespace meridel::ui {

class ModelAdapter;

class EntryRouting : public QObject {
    Q_OBJECT
public:
    EntryRouting(ModelAdapter& adapter, linux_platform::RouteFolders folders,
                 QObject* parent = nullptr);

    // How the desktop's starts of the application go now; none when it is not to be routed
    // (not a desktop entry, its interception or the takeover off).
    std::optional<linux_platform::RouteOutcome> outcome(const Uuid& id) const;
    // Lets Meridel's entry stand in for the user's own entry of the application's ID (a copy
    // is kept and put back when the route goes).
    void replaceUsersOwnEntry(const Uuid& id);
    // Removes every route and writes none until Meridel starts again; the files that remain.
    QStringList removeAll();

    // Whether an application's desktop starts are to be routed as things stand.
    static bool wantsRoute(const ManagedApplication& application, bool serviceEnabled);

signals:
    void changed();

private:
    // What the routes are to be kept for, as things stand.
    std::vector<linux_platform::RouteWish> wishes() const;
    void modelChanged();
    void keep();
    void tellBusOfServices();

    ModelAdapter& adapter_;
    linux_platform::EntryRoutes routes_;
    QFileSystemWatcher watcher_;
    QTimer pending_;
    // What the routes were last kept for: they are kept again only when it changes (or an
    // original changed, which clears it).
    std::vector<linux_platform::RouteWish> keptFor_;
    std::map<Uuid, linux_platform::RouteOutcome> outcomes_;
    std::set<Uuid> replaceUsersOwn_;
    bool removed_ = false;
};

} // namespace meridel::ui
