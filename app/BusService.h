#pragma once

// Meridel on the session bus: the interface of data/com.meridel.Meridel.xml (its names in
// base/BusInterface.h), under the bus name that only one Meridel of the user holds. The command
// line, panel widgets and scripts use it; a second start of Meridel uses it to show the running
// one's window (see `claim`).

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>

#include "BusIntrospection.h"
#include "storage/Uuid.h"

namespace meridel {
class ApplicationRuntimeStatus;
}

namespace meridel::ui {

class ModelAdapter;

class BusService : public QObject, protected QDBusContext {
    Q_OBJECT
    // Both from data/com.meridel.Meridel.xml: the interface as the bus shows it is the file.
    Q_CLASSINFO("D-Bus Interface", MERIDEL_BUS_INTERFACE_NAME)
    Q_CLASSINFO("D-Bus Introspection", MERIDEL_BUS_INTROSPECTION)
    Q_PROPERTY(bool TakeoverEnabled READ takeoverEnabled WRITE setTakeoverEnabled)

public:
    // How long a started program is watched before Launch answers: most that cannot start (a
    // missing library, a refusal to run as root) end within it.
    static constexpr int kSettleTime = 1500;

    enum class Claim {
        owned,      // this process holds the name now
        handedOver, // a running Meridel holds it and was asked to show its window
        noBus,      // no session bus: this process runs alone, unreachable
    };
    // Takes the bus name; where a running Meridel has it, asks that one to show its window.
    static Claim claim(QDBusConnection bus = QDBusConnection::sessionBus());

    // Serves the model on `bus` (whose name `claim` took); `showWindow` shows the main window.
    BusService(ModelAdapter& adapter, std::function<void()> showWindow,
               QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // What RemoveRoutes does (the routes' keeper); none answers that nothing remains.
    void setRemoveRoutes(std::function<QStringList()> removeRoutes) {
        removeRoutes_ = std::move(removeRoutes);
    }

    // The property TakeoverEnabled.
    bool takeoverEnabled() const;
    void setTakeoverEnabled(bool enabled);

public slots:
    QList<QVariantMap> List();
    // Answers once the program has run for a moment (kSettleTime), or with an error, also for a
    // program that ended at once with a failure.
    void Launch(const QString& application, const QStringList& arguments);
    // Starts the application as its desktop entry would, never quitting anything; answers once
    // the program has started (see the interface file).
    void Start(const QString& application, const QString& action, const QStringList& arguments,
               const QMap<QString, QString>& context);
    // Removes the routed entries and writes none until the next start; the paths it could not
    // restore.
    QStringList RemoveRoutes();
    void ShowWindow();
    // Switches the takeover; answers NotSaved when the switch holds but could not be stored
    // for the next start (setting the property cannot tell that).
    void SetTakeoverEnabled(bool enabled);

signals:
    void StatesChanged(const QList<QVariantMap>& applications);

private:
    // The list as List answers it: for each application "id", "name", "identifier",
    // "location", "zone", "state" (a stable key: failed, notRunning, runningManaged,
    // runningNeedsRestart, quitting, launching, missing), "stateText" (as the window shows it),
    // "message" (only for a failure) and "processes" (au, its instances' process ids).
    QList<QVariantMap> describe();
    // The stable key of a run state.
    static QString stateKey(const ApplicationRuntimeStatus& status);
    void modelChanged();
    // Answers the launches waiting for applications whose operation has ended.
    void answerLaunches();

    ModelAdapter& adapter_;
    std::function<void()> showWindow_;
    QDBusConnection bus_;
    // The application a call names; none, with the error answered, when it names none or
    // several.
    std::optional<Uuid> lookUp(const QString& application);
    std::function<QStringList()> removeRoutes_;
    // The states last told, to tell only changes.
    std::map<Uuid, QString> lastStates_;
    struct WaitingLaunch {
        Uuid application;
        QDBusMessage call;
        int serial = 0;
        enum class Stage {
            underWay, // the launch has not started the program yet
            settling, // started: the answer waits a moment for a program that ends at once
            settled,  // the moment has passed
        };
        Stage stage = Stage::underWay;
    };
    QList<WaitingLaunch> waiting_;
    int nextSerial_ = 0;
};

} // namespace meridel::ui
