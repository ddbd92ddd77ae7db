// Meridel's own interface on the session bus: what it lists, launches and refuses, the signal of
// run states, its introspection (the interface file, data/com.meridel.Meridel.xml, which the
// service implements), and the hand-over of a second start, on a private session bus.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QProcess>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QtTest>

#include "BusService.h"
#include "PrivateBus.h"
#include "UiWorld.h"
#include "base/BusInterface.h"

using meridel::testing::PrivateBus;
using meridel::testing::UiWorld;
using namespace meridel::ui;
namespace bus = meridel::bus;

namespace {

// Only builds the message; it is sent by Served::ask or by an asyncCall on the client connection.
QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(bus::kServiceName, bus::kObjectPath,
                                                  bus::kInterface, method);
    message.setArguments(arguments);
    return message;
}

// An aa{sv} answer, each dictionary's values unwrapped.
QList<QVariantMap> applicationsOf(const QVariant& value) {
    QList<QVariantMap> list;
    value.value<QDBusArgument>() >> list;
    for (auto& entry : list)
        if (entry["processes"].canConvert<QDBusArgument>()) {
            // Qt hands over an array inside a variant as a QDBusArgument still to be read, while
            // strings and numbers arrive ready. Storing the list back lets the tests compare it as
            // a plain QList<uint>.
            QList<uint> pids;
            entry["processes"].value<QDBusArgument>() >> pids;
            entry["processes"] = QVariant::fromValue(pids);
        }
    return list;
}

// The interface file, as checked in.
QString interfaceFile() {
    QFile file(MERIDEL_BUS_INTERFACE_FILE);
    // A file that cannot be opened gives an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The members of `interface` in introspection data, a line each, sorted: "method Launch(in s
// application, in as arguments)", "property TakeoverEnabled b readwrite", "signal
// StatesChanged(aa{sv} applications)", each followed by its annotations. Without `complete`,
// arguments are types alone and annotations are left out: what a metaobject can tell.
QStringList interfaceMembers(const QString& xml, const QString& interface, bool complete = true) {
    QStringList members;
    // The reader goes through the elements once. The start of a member clears what was gathered,
    // its child elements add arguments and annotations, and its end writes the finished line.
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString member;
    QStringList arguments, annotations;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto element = reader.name();
        const auto attributes = reader.attributes();
        const auto attribute = [&](const char* name) { return attributes.value(name).toString(); };
        const bool isMember =
            element == u"method" || element == u"signal" || element == u"property";
        if (reader.isStartElement() && element == u"interface") {
            // Introspection data of a served object also describes standard interfaces such as
            // org.freedesktop.DBus.Properties; their members are passed over until the wanted
            // interface begins.
            inside = attribute("name") == interface;
        } else if (!inside) {
            continue;
        } else if (reader.isStartElement() && isMember) {
            member = element.toString() + " " + attribute("name");
            // A property carries its type and access as attributes of its own element, so they are
            // known at its start. The arguments of a method or signal are child elements and have
            // to wait for the end tag.
            if (element == u"property")
                member += " " + attribute("type") + " " + attribute("access");
            arguments.clear();
            annotations.clear();
        } else if (reader.isStartElement() && element == u"arg") {
            QString argument = attribute("type");
            // D-Bus takes a method argument without a direction as "in", so both spellings must
            // give the same line. Signal arguments only go out and are written without a
            // direction.
            if (member.startsWith("method"))
                argument.prepend(attributes.hasAttribute("direction") ? attribute("direction") + " "
                                                                      : QString("in "));
            if (complete && attributes.hasAttribute("name"))
                argument += " " + attribute("name");
            arguments << argument;
        } else if (reader.isStartElement() && element == u"annotation" && complete) {
            // Annotations of an argument land in the same list as those of its member. Each brings
            // its own leading space, so they are joined with nothing between.
            annotations << " [" + attribute("name") + "=" + attribute("value") + "]";
        } else if (reader.isEndElement() && isMember) {
            // Without `complete`, a method Launch with arguments of types s and as becomes "method
            // Launch(in s, in as)", the form classMembers writes.
            if (!member.startsWith("property"))
                member += "(" + arguments.join(", ") + ")";
            members << member + annotations.join("");
        } else if (reader.isEndElement() && element == u"interface") {
            inside = false;
        }
    }
    // A parse error becomes a line of the result, so that a comparison shows the reason and not
    // just a shorter list.
    if (reader.hasError())
        members << "unreadable: " + reader.errorString();
    // Sorting makes the order of declaration irrelevant, which may differ between the file and the
    // class.
    members.sort();
    return members;
}

// What a class exports with all its slots, signals and properties, in interfaceMembers' form
// without names: each type as the bus writes it, "?" for one it cannot carry.
QStringList classMembers(const QMetaObject& meta) {
    const auto signature = [](QMetaType type) {
        // Gives null for a type QtDBus does not know. The list types get their signatures by
        // registration, which initTestCase does before the tests run.
        const char* written = QDBusMetaType::typeToSignature(type);
        return QString(written ? written : "?");
    };
    QStringList members;
    // Starting at the offset leaves out what is inherited, such as QObject's deleteLater and
    // destroyed.
    for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
        const QMetaMethod method = meta.method(index);
        const bool slot = method.methodType() == QMetaMethod::Slot;
        // Signals count as public in a metaobject, so this drops non-public slots and whatever is
        // neither slot nor signal, such as an invokable method.
        if (method.access() != QMetaMethod::Public ||
            (!slot && method.methodType() != QMetaMethod::Signal))
            continue;
        QStringList arguments;
        for (int parameter = 0; parameter < method.parameterCount(); ++parameter)
            arguments << (slot ? "in " : "") + signature(method.parameterMetaType(parameter));
        // A slot's return value travels as an "out" argument and comes after the "in" ones; a void
        // slot has none.
        if (slot && method.returnMetaType().id() != QMetaType::Void)
            arguments << "out " + signature(method.returnMetaType());
        members << QString(slot ? "method " : "signal ") + method.name() + "(" +
                       arguments.join(", ") + ")";
    }
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
        const QMetaProperty property = meta.property(index);
        const QString access = property.isReadable() && property.isWritable() ? "readwrite"
                               : property.isWritable()                        ? "write"
                                                                              : "read";
        members << QString("property ") + property.name() + " " + signature(property.metaType()) +
                       " " + access;
    }
    members.sort();
    return members;
}

} // namespace

// The tests on a bus each start a private one and build a Served on it, so no state carries over
// between them. Service and client share this process and its event loop, so a test has to keep
// the loop turning while it waits for an answer.
class BusTests : public QObject {
    Q_OBJECT

    // A world whose model is served on a private bus, and a client connection to call it.
    struct Served {
        explicit Served(PrivateBus& bus)
            : service(bus.connect("service")), client(bus.connect("client")) {}
        // Kept apart from the constructor so that a test can first fill the model and bring it
        // into the state it wants to ask about.
        void serve() {
            // The name has to be owned before the service is created on the connection, since the
            // client addresses its calls to that name.
            const auto claimed = BusService::claim(service);
            QCOMPARE(claimed, BusService::Claim::owned);
            served = std::make_unique<BusService>(
                *world.adapter, [this] { ++windowsShown; }, service);
        }
        // Sends without blocking the loop (the service runs on it) and waits for the answer.
        QDBusMessage ask(const QDBusMessage& message) {
            QDBusPendingCall pending = client.asyncCall(message, 20000);
            QDeadlineTimer deadline(20000);
            // qWait runs the event loop, in which the service receives the call and answers it.
            // The deadline equals the call's own time-out, so a lost answer cannot hold the test
            // for good.
            while (!pending.isFinished() && !deadline.hasExpired())
                QTest::qWait(5);
            return pending.reply();
        }

        // Members are destroyed in reverse order, so the service goes before the connections and
        // the world whose adapter it was given.
        UiWorld world;
        QDBusConnection service;
        QDBusConnection client;
        std::unique_ptr<BusService> served;
        int windowsShown = 0;
    };

private slots:
    void initTestCase() {
        // Without these registrations QtDBus has no signature for the two list types and cannot
        // read or write them as au and aa{sv}.
        qDBusRegisterMetaType<QList<uint>>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
    }

    // What the bus shows of the interface is the interface file, member for member, with every
    // argument and annotation.
    void theServedIntrospectionIsTheInterfaceFile() {
        const QStringList written = interfaceMembers(interfaceFile(), bus::kInterface);
        QVERIFY(!written.isEmpty());
        PrivateBus bus;
        QVERIFY(bus.isUp());
        Served served(bus);
        served.serve();
        // Asks through the standard interface, as any D-Bus tool would, so the comparison covers
        // what callers really receive.
        const auto answer = served.ask(
            QDBusMessage::createMethodCall(bus::kServiceName, bus::kObjectPath,
                                           "org.freedesktop.DBus.Introspectable", "Introspect"));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(interfaceMembers(answer.arguments().value(0).toString(), bus::kInterface),
                 written);
    }

    // The service answers what the file declares, no more: its public slots are the methods
    // with their signatures, its signals and properties those of the file.
    void theServiceImplementsTheInterfaceFile() {
        // Needs no bus, since the metaobject is static. It knows neither annotations nor the
        // file's argument names in this form, so the file is reduced to types as well.
        QCOMPARE(classMembers(BusService::staticMetaObject),
                 interfaceMembers(interfaceFile(), bus::kInterface, false));
    }

    void listTellsEveryApplicationWithItsStateAndProcesses() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        Served served(bus);
        auto& world = served.world;
        const auto clock = world.add("Clock", "com.example.clock");
        const auto notes = world.add("Notes", "com.example.notes");
        const auto mail = world.add("Mail", "com.example.mail");
        // Brings the three applications into three different states: Clock is launched with its
        // zone, Notes runs twice without it because its launches are not intercepted, and Mail
        // fails to open.
        world.model->setTimeZone("Asia/Tokyo", clock);
        world.launch(clock, 501);
        world.model->setInterceptLaunches(false, notes);
        world.run(notes, 601);
        world.run(notes, 602);
        world.model->launchOrRestart(mail);
        world.settle();
        // Ends the waiting open of Mail without a process. The text given here comes back below,
        // at the end of the "message" entry.
        world.workspace.completeOpen(nullptr, std::string("没有权限"));
        world.settle();
        served.serve();

        const auto answer = served.ask(call(bus::kList));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        const auto list = applicationsOf(answer.arguments().value(0));
        // In the list's order (by name).
        QCOMPARE(list.size(), 3);
        const auto& first = list[0];
        QCOMPARE(first["id"].toString(), QString::fromStdString(clock.toString()));
        QCOMPARE(first["name"].toString(), "Clock");
        QCOMPARE(first["identifier"].toString(), "com.example.clock");
        QVERIFY(first["location"].toString().endsWith("/Clock.app"));
        QCOMPARE(first["zone"].toString(), "Asia/Tokyo");
        QCOMPARE(first["state"].toString(), "runningManaged");
        QCOMPARE(first["stateText"].toString(), "已传入时区配置");
        // The key is left out where there is nothing to tell, not sent with an empty text.
        QVERIFY(!first.contains("message"));
        QCOMPARE(first["processes"].value<QList<uint>>(), QList<uint>{501});
        // Mail was added last but comes second, since the list goes by name.
        QCOMPARE(list[1]["id"].toString(), QString::fromStdString(mail.toString()));
        QCOMPARE(list[1]["state"].toString(), "failed");
        QCOMPARE(list[1]["stateText"].toString(), "操作失败");
        QCOMPARE(list[1]["message"].toString(), "无法启动 Mail：没有权限");
        QCOMPARE(list[1]["processes"].value<QList<uint>>(), QList<uint>{});
        QCOMPARE(list[2]["id"].toString(), QString::fromStdString(notes.toString()));
        QCOMPARE(list[2]["state"].toString(), "runningNeedsRestart");
        QCOMPARE(list[2]["processes"].value<QList<uint>>(), (QList<uint>{601, 602}));
    }

    void launchAnswersOnceTheApplicationRunsAndPassesItsArguments() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        Served served(bus);
        auto& world = served.world;
        const auto clock = world.add("Clock", "com.example.clock");
        served.serve();
        QSignalSpy states(served.served.get(), &BusService::StatesChanged);

        // Sent directly and not through ask, which would wait for an answer that cannot come
        // before the test itself completes the open further down.
        QDBusPendingCall pending = served.client.asyncCall(
            call(bus::kLaunch, {QString("clock"), QStringList{"/home/u/a b.ics", "--new-window"}}),
            20000);
        QTRY_COMPARE(world.workspace.openRequests().size(), 1u);
        const auto request = world.workspace.openRequests()[0].configuration.request;
        QVERIFY(request.has_value());
        // The name was given in small letters and still found Clock. The path with a space has to
        // stay one argument, which shows that the list is not joined and split again on the way.
        QCOMPARE(request->arguments, (std::vector<std::string>{"/home/u/a b.ics", "--new-window"}));
        QCOMPARE(request->workingFolder, std::nullopt);
        // Leaves time for an answer sent too early to arrive; checking at once would prove
        // nothing.
        QTest::qWait(100);
        QVERIFY(!pending.isFinished()); // answered only once it runs
        const auto& record = world.application(clock);
        auto process =
            world.workspace.addProcess({.processIdentifier = 700,
                                        .bundleIdentifier = record.bundleIdentifier,
                                        .bundleURL = std::filesystem::path(record.bundlePath),
                                        .launchDate = std::chrono::system_clock::now()});
        // The process is added to the workspace first, so that it is already there when the open
        // completes with it.
        world.workspace.completeOpen(process, std::nullopt);
        world.settle();
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 10000);
        QCOMPARE(pending.reply().type(), QDBusMessage::ReplyMessage);
        // Launching, then running: each change told with the list.
        QTRY_VERIFY(states.size() >= 2);
        const auto last = states.last().at(0).value<QList<QVariantMap>>();
        QCOMPARE(last.value(0)["state"].toString(), "runningManaged");
        QCOMPARE(last.value(0)["processes"].value<QList<uint>>(), QList<uint>{700});
        // Nothing more while nothing changes.
        const auto told = states.size();
        world.model->refreshStatuses();
        QTest::qWait(50);
        QCOMPARE(states.size(), told);

        // A program that ends at once with a failure: the launch answers with how it ended.
        pending =
            served.client.asyncCall(call(bus::kLaunch, {QString("Clock"), QStringList{}}), 20000);
        world.workspace.exitProcess(700);
        world.settle();
        // One again and not two: the first request left the list when its open was completed.
        QTRY_COMPARE(world.workspace.openRequests().size(), 1u);
        auto failing =
            world.workspace.addProcess({.processIdentifier = 701,
                                        .bundleIdentifier = record.bundleIdentifier,
                                        .bundleURL = std::filesystem::path(record.bundlePath),
                                        .launchDate = std::chrono::system_clock::now()});
        // The name "clock" given as the journal source is what the journalctl hint in the error
        // text below repeats.
        failing->setOutput(meridel::ProgramOutput{meridel::ProgramOutput::Kind::journal, "clock"});
        world.workspace.completeOpen(failing, std::nullopt);
        world.settle();
        QTest::qWait(200);
        QVERIFY(!pending.isFinished()); // it waits a moment for such an end
        // Set before the process is made to exit, so that the status can be read once the exit is
        // noticed. The 3 appears again in the error text.
        failing->setExitStatus(
            {meridel::ProcessExit::Kind::exited, 3, "", std::chrono::milliseconds(300)});
        world.workspace.exitProcess(701);
        world.settle();
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 10000);
        QCOMPARE(pending.reply().type(), QDBusMessage::ErrorMessage);
        QCOMPARE(pending.reply().errorName(), bus::kLaunchFailed);
        QCOMPARE(pending.reply().errorMessage(),
                 "Clock 启动后随即退出（退出状态 3）。错误输出可用“journalctl -t clock”查看。");
    }

    void launchRefusalsAreErrorsThatChangeNothing() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        Served served(bus);
        auto& world = served.world;
        world.add("Clock", "com.example.clock");
        // A second application of the same name makes "clock" ambiguous; the refusal lists both
        // identifiers so that the caller can choose one.
        world.add("Clock", "org.other.clock");
        const auto mail = world.add("Mail", "com.example.mail");
        const auto notes = world.add("Notes", "com.example.notes");
        // Gone from its place: the model refuses to start it.
        std::filesystem::remove_all(world.application(mail).bundlePath);
        // This open is never completed, so Notes stays in the middle of its launch and the last
        // case finds it busy.
        world.model->launchOrRestart(notes); // under way
        world.settle();
        served.serve();
        // One case for each reason to refuse. Notes is addressed by its identifier, the others by
        // name, so both ways of finding an application are used.
        const struct {
            QString application;
            QString error;
            QString text;
        } cases[] = {
            {"Calendar", bus::kUnknownApplication,
             "没有名为“Calendar”的应用。请用 meridel list 查看已添加的应用。"},
            {"clock", bus::kAmbiguousApplication,
             "“clock”可指多个应用：com.example.clock、org.other.clock。请改用标识或 ID。"},
            {"Mail", bus::kLaunchFailed,
             QString::fromStdString(
                 meridel::describe(meridel::ManagedApplicationError::applicationNotFound))},
            {"com.example.notes", bus::kBusy, "Notes 正在启动或退出，请稍后再试。"},
        };
        for (const auto& c : cases) {
            const auto answer = served.ask(call(bus::kLaunch, {c.application, QStringList{}}));
            QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(answer.errorName(), c.error);
            QCOMPARE(answer.errorMessage(), c.text);
        }
        QCOMPARE(world.workspace.openRequests().size(), 1u); // the one under way, alone
        // The unknown name has not been added as an application either.
        QCOMPARE(world.model->applications().size(), 4u);
    }

    void theTakeoverSwitchIsAPropertyAndAMethod() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        Served served(bus);
        served.serve();
        const auto property = [&](const QString& method, const QVariantList& arguments) {
            auto message = QDBusMessage::createMethodCall(
                bus::kServiceName, bus::kObjectPath, "org.freedesktop.DBus.Properties", method);
            message.setArguments(arguments);
            return served.ask(message);
        };
        // Get answers with a variant, so the bool has to be taken out of a QDBusVariant. An error
        // reply holds no such value and reads as false.
        const auto read = [&] {
            return property("Get", {QString(bus::kInterface), QString(bus::kTakeoverEnabled)})
                .arguments()
                .value(0)
                .value<QDBusVariant>()
                .variant()
                .toBool();
        };
        QVERIFY(read());
        // Set expects a value of type v. A bare bool would go out as b and not match the method's
        // signature, hence the QDBusVariant inside the QVariant.
        property("Set", {QString(bus::kInterface), QString(bus::kTakeoverEnabled),
                         QVariant::fromValue(QDBusVariant(false))});
        // Looks at the model as well as at the property, so that the switch is known to have taken
        // effect behind the bus.
        QVERIFY(!served.world.model->serviceEnabled());
        QVERIFY(!read());

        // So does the method; a switch it cannot store holds for this run, and the caller is
        // told why.
        QCOMPARE(served.ask(call(bus::kSetTakeoverEnabled, {true})).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(read());
        // From here on, storing a preference fails. The call below answers with an error, yet the
        // model and the property both show the new value.
        served.world.preferences.setWriteProblem("无法写入 defaults.json：只读文件系统");
        const auto answer = served.ask(call(bus::kSetTakeoverEnabled, {false}));
        QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(answer.errorName(), QString(bus::kNotSaved));
        QCOMPARE(answer.errorMessage(),
                 QString("本次运行已切换，但这项设置未能保存，下次启动 Meridel 时不会保留："
                         "无法写入 defaults.json：只读文件系统"));
        QVERIFY(!served.world.model->serviceEnabled());
        QVERIFY(!read());
    }

    // A later start finds the name taken, shows the running one's window and ends; so does the
    // real program.
    void aSecondStartHandsOverAndEnds() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        Served served(bus);
        served.serve();
        QCOMPARE(BusService::claim(bus.connect("second")), BusService::Claim::handedOver);
        // The running service handles the request on this thread's event loop, so the count may
        // rise only while the test waits.
        QTRY_COMPARE(served.windowsShown, 1);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the real program at the private bus, where the name is already taken. The
        // temporary home keeps it away from the user's own settings.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir home;
        environment.insert("HOME", home.path());
        second.setProcessEnvironment(environment);
        second.start(MERIDEL_PROGRAM, {});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(served.windowsShown, 2, 20000);
        // The program may have ended during the wait above, and waitForFinished returns false for
        // a process that no longer runs.
        if (second.state() != QProcess::NotRunning)
            QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

    // Without a session bus the lock in the runtime folder keeps Meridel single: a second start
    // says so and ends, where two would take each other's launches over.
    void withoutABusASecondStartEndsAtTheLock() {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Names a socket that does not exist, so that connecting fails. With the variable merely
        // unset, a client could still look for a bus elsewhere.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        // These variables take precedence over HOME, so each is set too; otherwise values
        // inherited from the session would lead both programs to the real folders.
        environment.insert("XDG_RUNTIME_DIR", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_STATE_HOME", home.path() + "/state");
        QProcess first;
        first.setProcessEnvironment(environment);
        // The first program's output goes to the test's own; the second keeps its channels, since
        // its error text is read below.
        first.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        first.start(MERIDEL_PROGRAM, {"--autostart"});
        QVERIFY(first.waitForStarted());
        // Up once its lock is taken: the lock file exists and cannot be taken.
        const QString lock = home.path() + "/Meridel/instance.lock";
        // With -n, flock exits with 1 when another process holds the lock and otherwise runs
        // "true", which gives 0. It would create a missing file, so the check that the file exists
        // has to come first. If flock cannot be started, the result is negative and does not count
        // as locked.
        const auto locked = [&] { return QProcess::execute("flock", {"-n", lock, "true"}) == 1; };
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock) && locked(), 20000);

        // Started only after the lock is seen to be held; earlier, the two would race and the
        // second might be the one to stay.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(MERIDEL_PROGRAM, {"--autostart"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.readAllStandardError().contains("another Meridel runs"), "told why");
        // The refused start must leave the running program alone.
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        // Waits for the end so that the program no longer uses the temporary folder when that is
        // removed.
        QVERIFY(first.waitForFinished(20000));
    }
};

// Supplies main and runs the private slots as tests. The class is declared in a .cpp file with
// Q_OBJECT, so moc's output has to be included after it.
QTEST_MAIN(BusTests)
#include "BusTests.moc"
