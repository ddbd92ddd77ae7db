#pragma once

// Meridel on the session bus: the interface "com.meridel.Meridel" at "/com/meridel/Meridel",
// under the bus name of the same name, which only one Meridel of the user holds. The command
// line, panel widgets and scripts use it; a second start of Meridel uses it to show the
// running one's window (see `claim`).
//
//   List() -> aa{sv}                 every managed application (see `describe`)
//   Launch(s application, as arguments)
//                                    launches or restarts the application in its zone, with
//                                    the arguments given to its program; answers once it has
//                                    run for a moment (kSettleTime), or with an error (also for a
//                                    program that ended at once with a failure)
//   ShowWindow()                     shows the main window
//   property TakeoverEnabled (b, read and write)
//                                    whether ordinary launches are taken over
//   signal StatesChanged(aa{sv} applications)
//                                    the list anew, whenever an application's run state changed

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>

#include "storage/Uuid.h"

namespace meridel {
class ApplicationRuntimeStatus;
}

namespace meridel::ui {

class ModelAdapter;

class BusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.meridel.Meridel")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"com.meridel.Meridel\">\n"
                "    <method name=\"List\">\n"
                "      <arg name=\"applications\" type=\"aa{sv}\" direction=\"out\"/>\n"
                "      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" "
                "value=\"QList&lt;QVariantMap&gt;\"/>\n"
                "    </method>\n"
                "    <method name=\"Launch\">\n"
                "      <arg name=\"application\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"arguments\" type=\"as\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"ShowWindow\"/>\n"
                "    <property name=\"TakeoverEnabled\" type=\"b\" access=\"readwrite\"/>\n"
                "    <signal name=\"StatesChanged\">\n"
                "      <arg name=\"applications\" type=\"aa{sv}\"/>\n"
                "      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" "
                "value=\"QList&lt;QVariantMap&gt;\"/>\n"
                "    </signal>\n"
                "  </interface>\n")
    Q_PROPERTY(bool TakeoverEnabled READ takeoverEnabled WRITE setTakeoverEnabled)

public:
    static constexpr const char* kServiceName = "com.meridel.Meridel";
    static constexpr const char* kObjectPath = "/com/meridel/Meridel";
    static constexpr const char* kInterface = "com.meridel.Meridel";
    // The errors Launch answers with, each with a text for the user.
    static constexpr const char* kUnknownApplication =
        "com.meridel.Meridel.Error.UnknownApplication";
    static constexpr const char* kAmbiguousApplication =
        "com.meridel.Meridel.Error.AmbiguousApplication";
    static constexpr const char* kLaunchFailed = "com.meridel.Meridel.Error.LaunchFailed";
    static constexpr const char* kBusy = "com.meridel.Meridel.Error.Busy";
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

    bool takeoverEnabled() const;
    void setTakeoverEnabled(bool enabled);
    // The list as List answers it: for each application "id", "name", "identifier",
    // "location", "zone", "state" (a stable key: failed, notRunning, runningManaged,
    // runningNeedsRestart, quitting, launching, missing), "stateText" (as the window shows it),
    // "message" (only for a failure) and "processes" (au, its instances' process ids).
    QList<QVariantMap> describe();
    // The stable key of a run state.
    static QString stateKey(const ApplicationRuntimeStatus& status);

public slots:
    QList<QVariantMap> List();
    void Launch(const QString& application, const QStringList& arguments);
    void ShowWindow();

signals:
    void StatesChanged(const QList<QVariantMap>& applications);

private:
    void modelChanged();
    // Answers the launches waiting for applications whose operation has ended.
    void answerLaunches();

    ModelAdapter& adapter_;
    std::function<void()> showWindow_;
    QDBusConnection bus_;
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
