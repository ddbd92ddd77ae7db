#include "EntryRouting.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "ModelAdapter.h"
#include "model/MeridelModel.h"

namespace meridel::ui {

namespace fs = std::filesystem;
using linux_platform::RouteOutcome;
using linux_platform::RouteWish;

namespace {

// Changes come in bursts (a package writes several files, the model several properties):
// the routes are kept once the burst is over.
constexpr int kSettleMilliseconds = 300;

} // namespace

EntryRouting::EntryRouting(ModelAdapter& adapter, linux_platform::RouteFolders folders,
                           QObject* parent)
    : QObject(parent), adapter_(adapter), routes_(std::move(folders)) {
    pending_.setSingleShot(true);
    pending_.setInterval(kSettleMilliseconds);
    connect(&pending_, &QTimer::timeout, this, &EntryRouting::keep);
    connect(&adapter_, &ModelAdapter::changed, this, &EntryRouting::modelChanged);
    // A package replaces an entry by renaming a new file over it: the folder tells of that,
    // the old file's watch does not.
    const auto again = [this] {
        keptFor_.clear();
        pending_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, again);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, again);
    keep();
}

bool EntryRouting::wantsRoute(const ManagedApplication& application, bool serviceEnabled) {
    return serviceEnabled && application.interceptLaunches && application.isDesktopEntry();
}

std::optional<RouteOutcome> EntryRouting::outcome(const Uuid& id) const {
    const auto found = outcomes_.find(id);
    if (found == outcomes_.end())
        return std::nullopt;
    return found->second;
}

void EntryRouting::replaceUsersOwnEntry(const Uuid& id) {
    replaceUsersOwn_.insert(id);
    keptFor_.clear();
    keep();
}

QStringList EntryRouting::removeAll() {
    removed_ = true;
    pending_.stop();
    QStringList remaining;
    for (const auto& file : routes_.removeAll())
        remaining.append(QString::fromStdString(file.string()));
    tellBusOfServices();
    outcomes_.clear();
    keptFor_.clear();
    emit changed();
    return remaining;
}

void EntryRouting::tellBusOfServices() {
    // The session bus reads its folders of services again when told (a folder made since it
    // started is not watched).
    if (!routes_.takeBusServicesChanged())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReloadConfig"));
}

std::vector<RouteWish> EntryRouting::wishes() const {
    const MeridelModel& model = adapter_.model();
    std::vector<RouteWish> wishes;
    for (const auto& application : model.applications())
        if (wantsRoute(application, model.serviceEnabled()))
            wishes.push_back({application.id.toString(), fs::path(application.bundlePath),
                              replaceUsersOwn_.count(application.id) > 0});
    return wishes;
}

void EntryRouting::modelChanged() {
    // Told of every change the model makes (its run states every two seconds): the routes are
    // kept again only when what they are kept for changed.
    if (!removed_ && wishes() != keptFor_)
        pending_.start();
}

void EntryRouting::keep() {
    if (removed_)
        return;
    const MeridelModel& model = adapter_.model();
    keptFor_ = wishes();
    const auto kept = routes_.keep(keptFor_);
    tellBusOfServices();
    std::map<Uuid, RouteOutcome> outcomes;
    for (const auto& application : model.applications())
        if (const auto found = kept.find(application.id.toString()); found != kept.end())
            outcomes[application.id] = found->second;

    // The originals, and the folders they are in, are watched for the next change.
    QStringList watched;
    for (const auto& original : routes_.originals()) {
        watched.append(QString::fromStdString(original.string()));
        watched.append(QString::fromStdString(original.parent_path().string()));
    }
    watched.removeDuplicates();
    const QStringList current = watcher_.files() + watcher_.directories();
    for (const auto& path : current)
        if (!watched.contains(path))
            watcher_.removePath(path);
    for (const auto& path : watched)
        if (!current.contains(path))
            watcher_.addPath(path);

    if (outcomes != outcomes_) {
        outcomes_ = std::move(outcomes);
        emit changed();
    }
}

} // namespace meridel::ui
