// Meridel on the desktop's bus: the tray item with a stand-in StatusNotifierWatcher and the
// failure notices with a stand-in notification service, both on a private session bus.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMenu>
#include <QProcess>
#include <QtTest>

#include "DesktopNotifications.h"
#include "FailureNotifier.h"
#include "PrivateBus.h"
#include "TemporaryFolder.h"
#include "UiWorld.h"
#include "tray/DBusMenuExporter.h"
#include "tray/MenuBarView.h"
#include "tray/StatusNotifierItem.h"
#include "tray/TrayIcon.h"
#include "widgets/ApplicationIcon.h"

using meridel::testing::PrivateBus;
using meridel::testing::UiWorld;
using namespace meridel::ui;

namespace {

// The desktop's side of the tray: takes registrations and says a host draws them.
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Constant, so the test switches the tray's presence not here but by registering and
    // unregistering the watcher's service name on the bus.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
    // Keeps registrations in arrival order and is not cleared when the service name goes away, so
    // a restart shows up as a second entry with the same name.
    QStringList registered;

public slots:
    // Appends without looking for duplicates; dropping repeats here would hide the second
    // registration that the restart check counts.
    void RegisterStatusNotifierItem(const QString& service) { registered.append(service); }
    void RegisterStatusNotifierHost(const QString&) {}
};

// The desktop's notification service: keeps what it was asked to show.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call, without its replaced id and its timeout. Notify fills this by position, so
    // the order of the members must match the braces there.
    struct Shown {
        QString application, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    // The notice at index n was answered with id n + 1.
    QList<Shown> shown;

public slots:
    // The unnamed uint and int are unused but must stay: QtDBus derives the exported signature
    // from the parameter types, and callers of the notification interface send susssasa{sv}i.
    uint Notify(const QString& application, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        // The id is the size after appending: the first notice gets 1, the second 2, and none gets
        // 0. The click at the end of the failure test relies on the first being 1.
        shown.append({application, icon, summary, body, actions, hints});
        return uint(shown.size());
    }
    // body-markup declares that bodies are read as markup, which is why the failure test expects
    // the body escaped and the summary plain.
    QStringList GetCapabilities() { return {"actions", "body", "body-markup"}; }
    // QtDBus turns the return value and then the non-const references into output arguments, so
    // the reply carries four strings: name, vendor, version and specification version.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = "test", version = "1", spec = "1.2";
        return "stand-in";
    }
    void CloseNotification(uint) {}
};

// The host's calls wait with the event loop running, since Meridel's side lives in this thread.
QVariant propertyOf(QDBusConnection& bus, const QString& service, const QString& path,
                    const QString& interface, const QString& name) {
    // The message itself is addressed to the standard Properties interface; the interface that
    // owns the property travels as the first argument of Get.
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::BlockWithGui, 5000);
    // An empty reply gives an invalid QVariant. So does an error whose only argument is its text,
    // since a string does not convert to QDBusVariant. The caller's comparison then fails on an
    // empty value.
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

// The menu as the host reads it: revision and layout.
std::pair<uint, DBusMenuLayoutItem> layoutOf(QDBusConnection& bus, const QString& service) {
    // Works without a watcher: the item's service name is called directly, so only the exported
    // menu has to be on the bus.
    QDBusMessage call = QDBusMessage::createMethodCall(service, StatusNotifierItem::kMenuPath,
                                                       "com.canonical.dbusmenu", "GetLayout");
    // Parent 0 is the root, depth -1 asks for all levels below it, and the empty list asks for all
    // properties. Submenus therefore arrive filled in the same reply.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, 5000);
    DBusMenuLayoutItem layout;
    // A good reply has exactly two arguments, the revision and the layout; an error has no such
    // pair. The empty result lets a polling caller try again, and the warning tells why a
    // comparison failed.
    if (reply.arguments().size() != 2) {
        qWarning() << "GetLayout:" << reply.errorName() << reply.errorMessage()
                   << reply.signature();
        return {0, layout};
    }
    // A structure arrives still marshalled inside a QDBusArgument, so it has to be streamed out
    // into the layout type.
    reply.arguments()[1].value<QDBusArgument>() >> layout;
    return {reply.arguments()[0].toUInt(), layout};
}

// Direct children only. Separators have no label worth comparing, so both overloads write them as
// the same dash, which makes an exported menu and its QMenu comparable as lists.
QStringList labelsOf(const DBusMenuLayoutItem& layout) {
    QStringList labels;
    for (const DBusMenuLayoutItem& child : layout.children)
        labels.append(child.properties.value("type").toString() == "separator"
                          ? QString("—")
                          : child.properties.value("label").toString());
    return labels;
}

// Returns the raw action text, with Qt's own ampersands. It equals the exported labels only for
// texts without ampersands and underscores: "a_b && c" is exported as "a__b & c".
QStringList labelsOf(QMenu* menu) {
    QStringList labels;
    for (QAction* action : menu->actions())
        labels.append(action->isSeparator() ? QString("—") : action->text());
    return labels;
}

// Returns the first direct child with this label, or null. The pointer leads into the given
// layout, so that layout must outlive it and stay unchanged.
const DBusMenuLayoutItem* itemLabelled(const DBusMenuLayoutItem& layout, const QString& label) {
    for (const DBusMenuLayoutItem& child : layout.children)
        if (child.properties.value("label").toString() == label)
            return &child;
    return nullptr;
}

} // namespace

// Each private slot is a test of its own, run by QtTest in order of declaration. Each starts its
// own private bus and builds its own objects, so names registered in one test do not reach the
// next.
class DesktopTests : public QObject {
    Q_OBJECT

private slots:
    // A watcher that comes after Meridel started gets the item, and so does one that restarts;
    // the host reads the menu and clicks in it.
    void trayItemFollowsLateAndRestartedWatcher() {
        // Declared first and so destroyed last, after the item and the connections that use it.
        PrivateBus bus;
        QVERIFY(bus.isUp());
        QDBusConnection itemBus = bus.connect("item");
        QDBusConnection desktopBus = bus.connect("desktop");
        UiWorld world;
        MenuBarView tray(*world.adapter, {[] {}, [] {}, [] {}});
        StatusNotifierItem item("Meridel", TrayIcon::trayIcon(), tray.menu(), itemBus);
        QCoreApplication::processEvents();
        // With nobody owning the watcher's name, the item must exist without counting as shown.
        // Events were processed just before, so this is not merely the state straight after
        // construction.
        QVERIFY(!StatusNotifierItem::hostIsPresent(itemBus));
        QVERIFY(!item.isShown());

        StandInWatcher watcher;
        // The object goes on the bus before the service name. The item reacts to the name
        // appearing, and its call could otherwise arrive before there is an object to take it.
        QVERIFY(desktopBus.registerObject(StatusNotifierItem::kWatcherPath, &watcher,
                                          QDBusConnection::ExportAllSlots |
                                              QDBusConnection::ExportAllProperties));
        QVERIFY(desktopBus.registerService(StatusNotifierItem::kWatcherService));
        // Compares the whole list, so a missing registration, a doubled one or one under another
        // name fails alike. It polls because the registration arrives through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registered, QStringList{item.serviceName()}, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(item.isShown(), 5000);

        // What the host reads of the item.
        const auto get = [&](const QString& name) {
            return propertyOf(desktopBus, item.serviceName(), StatusNotifierItem::kItemPath,
                              "org.kde.StatusNotifierItem", name);
        };
        QCOMPARE(get("Title").toString(), QString("Meridel"));
        QCOMPARE(get("Status").toString(), QString("Active"));
        QCOMPARE(get("ItemIsMenu").toBool(), true);
        // The property is a D-Bus object path, not a string, so it is unpacked through its own
        // type before the comparison.
        QCOMPARE(qvariant_cast<QDBusObjectPath>(get("Menu")).path(), StatusNotifierItem::kMenuPath);
        // The pixmaps come as an array of structures and need streaming out. Each must hold four
        // bytes per pixel: one of 22 by 22 needs 22 * 22 * 4 = 1936 bytes.
        StatusNotifierPixmaps pixmaps;
        get("IconPixmap").value<QDBusArgument>() >> pixmaps;
        QVERIFY(!pixmaps.isEmpty());
        for (const StatusNotifierPixmap& pixmap : pixmaps)
            QCOMPARE(pixmap.pixels.size(), qsizetype(pixmap.width) * pixmap.height * 4);

        // The menu as the host draws it, and a click in it.
        auto [revision, layout] = layoutOf(desktopBus, item.serviceName());
        QCOMPARE(labelsOf(layout), labelsOf(tray.menu()));
        // Points into the layout above, which stays in scope until the click below has used the
        // id.
        const DBusMenuLayoutItem* service = itemLabelled(layout, "自动接管服务");
        QVERIFY(service);
        QCOMPARE(service->properties.value("toggle-type").toString(), QString("checkmark"));
        QCOMPARE(service->properties.value("toggle-state").toInt(),
                 world.model->serviceEnabled() ? 1 : 0);
        // The protocol takes an item without this property as enabled, hence the default of true:
        // the check passes only if the exporter sends false explicitly for this status line.
        QVERIFY(!itemLabelled(layout, "正在运行 · 自动接管已开启")
                     ->properties.value("enabled", true)
                     .toBool());
        // Remembered so that the click is checked as a flip, whichever state the model starts in.
        const bool enabledBefore = world.model->serviceEnabled();
        QDBusMessage click = QDBusMessage::createMethodCall(
            item.serviceName(), StatusNotifierItem::kMenuPath, "com.canonical.dbusmenu", "Event");
        // Event takes an id, the event's name, a variant and a timestamp. The 0 is wrapped in
        // QDBusVariant so that it is sent as a variant; a bare int would change the signature of
        // the call.
        click << service->id << QString("clicked") << QVariant::fromValue(QDBusVariant(0))
              << uint(0);
        QCOMPARE(desktopBus.call(click, QDBus::BlockWithGui, 5000).type(),
                 QDBusMessage::ReplyMessage);
        // The reply only shows that the event was accepted; the model may change in a later turn
        // of the loop, so its state is polled.
        QTRY_COMPARE_WITH_TIMEOUT(world.model->serviceEnabled(), !enabledBefore, 5000);

        // A new line in the menu reaches the host with a newer revision.
        world.add("Beta", "com.example.beta");
        world.settle();
        // The macro evaluates its expression again on each try, so each try is a fresh GetLayout
        // and not another look at the old layout.
        QTRY_VERIFY_WITH_TIMEOUT(labelsOf(layoutOf(desktopBus, item.serviceName()).second)
                                     .contains(QString("Beta") + " \u2014 启动"),
                                 5000);
        // Compared with the revision read before Beta was added. It must be strictly greater,
        // since a host uses the revision to tell a new layout from the one it has.
        QVERIFY(layoutOf(desktopBus, item.serviceName()).first > revision);
        QCOMPARE(labelsOf(layoutOf(desktopBus, item.serviceName()).second), labelsOf(tray.menu()));

        // The desktop's shell restarts: the item goes, then registers again.
        QVERIFY(desktopBus.unregisterService(StatusNotifierItem::kWatcherService));
        QTRY_VERIFY_WITH_TIMEOUT(!item.isShown(), 5000);
        QVERIFY(desktopBus.registerService(StatusNotifierItem::kWatcherService));
        // One entry from the first start and one from the restart make two; the last must carry
        // the same service name as before.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registered.size(), 2, 5000);
        QCOMPARE(watcher.registered.last(), item.serviceName());
        QTRY_VERIFY_WITH_TIMEOUT(item.isShown(), 5000);
    }

    // Labels in the protocol's form: mnemonics become underscores, underscores are doubled.
    void menuLabelsInTheProtocolsForm() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        QDBusConnection itemBus = bus.connect("item");
        QDBusConnection desktopBus = bus.connect("desktop");
        QMenu menu;
        menu.addAction("&Quit");
        // The double ampersand is Qt's escape for a literal one, not a mnemonic, so it comes out
        // as a single "&" while the underscore is doubled.
        menu.addAction("a_b && c");
        QMenu* more = menu.addMenu("More");
        more->addAction("Inner")->setEnabled(false);
        StatusNotifierItem item("Meridel", TrayIcon::trayIcon(), &menu, itemBus);
        const auto [revision, layout] = layoutOf(desktopBus, item.serviceName());
        QCOMPARE(labelsOf(layout), (QStringList{"_Quit", "a__b & c", "More"}));
        QCOMPARE(layout.children[2].properties.value("children-display").toString(),
                 QString("submenu"));
        // The inner item is already here because layoutOf asks for the whole tree; no second call
        // for the submenu is made.
        QCOMPARE(labelsOf(layout.children[2]), QStringList{"Inner"});
        QCOMPARE(layout.children[2].children[0].properties.value("enabled").toBool(), false);
    }

    // An application whose entry names an icon of the theme is exported with that name, which
    // the host draws sharp at its own scale; one naming an image file only as an image.
    void menuIconsAreNamedWhereTheThemeHasThem() {
        meridel::testing::TemporaryFolder folder;
        const meridel::testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").c_str());
        // The index must list 48x48/apps, or the icon file written below it would not belong to
        // the theme.
        folder.write("data/icons/hicolor/index.theme",
                     "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n"
                     "[48x48/apps]\nSize=48\nType=Fixed\n");
        // The content is not a real image, yet the name is expected below: the lookup has to go by
        // the icon's presence in the theme, not by decoding it.
        folder.write("data/icons/hicolor/48x48/apps/org.example.named.png", "png");
        const auto named = folder.write("data/applications/org.example.Named.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Named\n"
                                        "Exec=true\nIcon=org.example.named\n");
        // The icon is an absolute path and not a theme name, so the expected icon name is empty.
        const auto file = folder.write("data/applications/org.example.File.desktop",
                                       "[Desktop Entry]\nType=Application\nName=File\n"
                                       "Exec=true\nIcon=" +
                                           (folder / "logo.png").string() + "\n");
        // This looks like a theme name, but no such icon is written to the theme. The result must
        // be empty too, so that a host is not given a name it cannot find.
        const auto unknown = folder.write("data/applications/org.example.Unknown.desktop",
                                          "[Desktop Entry]\nType=Application\nName=Unknown\n"
                                          "Exec=true\nIcon=org.example.nowhere\n");
        const auto path = [](const std::filesystem::path& entry) {
            return QString::fromStdString(entry.string());
        };
        QCOMPARE(applicationIconName(path(named)), QString("org.example.named"));
        QCOMPARE(applicationIconName(path(file)), QString());
        QCOMPARE(applicationIconName(path(unknown)), QString());

        PrivateBus bus;
        QVERIFY(bus.isUp());
        QDBusConnection itemBus = bus.connect("item");
        QDBusConnection desktopBus = bus.connect("desktop");
        QMenu menu;
        QAction* withName = menu.addAction(TrayIcon::trayIcon(), "Named");
        // The name travels from the action to the exporter in this dynamic property. It is set by
        // hand here, so this half tests the exporter independently of applicationIconName.
        withName->setProperty(DBusMenuExporter::kIconNameProperty, "org.example.named");
        menu.addAction(TrayIcon::trayIcon(), "Image only");
        StatusNotifierItem item("Meridel", TrayIcon::trayIcon(), &menu, itemBus);
        const auto [revision, layout] = layoutOf(desktopBus, item.serviceName());
        QCOMPARE(layout.children.size(), qsizetype(2));
        QCOMPARE(layout.children[0].properties.value("icon-name").toString(),
                 QString("org.example.named"));
        // The key must be missing altogether, not present with an empty name, and the image data
        // must be there in its place.
        QVERIFY(!layout.children[1].properties.contains("icon-name"));
        QVERIFY(!layout.children[1].properties.value("icon-data").toByteArray().isEmpty());
    }

    // Every call of the menu's gets an answer: an unknown item or an unset property is a D-Bus
    // error, not silence that the host waits out. A group of 100,000 ids brings each menu up to
    // date once, not once per id, and names the ids it left out.
    void menuCallsAnswerAtOnceAndPrepareAMenuOncePerGroup() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        QDBusConnection itemBus = bus.connect("item");
        QDBusConnection desktopBus = bus.connect("desktop");
        QMenu menu;
        menu.addAction("Plain");
        int prepared = 0;
        // Counts from here on and is not reset, so the 1 expected after the group call includes
        // whatever the item's construction and GetLayout caused.
        connect(&menu, &QMenu::aboutToShow, [&] { ++prepared; });
        StatusNotifierItem item("Meridel", TrayIcon::trayIcon(), &menu, itemBus);
        const auto [revision, layout] = layoutOf(desktopBus, item.serviceName());
        QCOMPARE(layout.children.size(), qsizetype(1));
        // The exporter hands out the ids, so the test reads the id from the layout instead of
        // assuming one.
        const int plain = layout.children[0].id;
        const auto call = [&](const QString& method, const QVariantList& arguments) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(item.serviceName(), StatusNotifierItem::kMenuPath,
                                               "com.canonical.dbusmenu", method);
            // Set as a list so that each element becomes one argument of the call with its own
            // type; a QList<int> inside it goes out as an array of integers.
            message.setArguments(arguments);
            return desktopBus.call(message, QDBus::BlockWithGui, 5000);
        };

        // A known property, one that the iconless action does not have, and an id that no item
        // has. For the first, the error name of an ordinary reply is empty and so matches the
        // empty string.
        const struct {
            int id;
            QString property;
            QString error; // empty: answered with a value
        } properties[] = {
            {plain, "label", ""},
            {plain, "icon-name", "org.freedesktop.DBus.Error.InvalidArgs"},
            {4242, "label", "org.freedesktop.DBus.Error.InvalidArgs"},
        };
        for (const auto& p : properties) {
            const QDBusMessage reply = call("GetProperty", {p.id, p.property});
            QCOMPARE(reply.errorName(), p.error);
            if (p.error.isEmpty())
                QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(),
                         QString("Plain"));
        }

        // 100,000 times the root's id, then 4242, then 5000 to 6099, which makes 101,101 ids. The
        // repeated 0 is what would raise the count of preparations if each id were handled by
        // itself.
        QList<int> ids(100'000, 0);
        ids.append(4242);
        for (int id = 5000; id < 6100; ++id)
            ids.append(id);
        // The helper's limit of 5000 ms applies to the whole group, so slow work per id would end
        // in an error here and not in a reply.
        const QDBusMessage reply = call("AboutToShowGroup", {QVariant::fromValue(ids)});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(prepared, 1);
        // AboutToShowGroup answers with two lists, the ids that need an update and the ids not
        // found; this is the second.
        const auto unknown = qdbus_cast<QList<int>>(reply.arguments().value(1));
        QVERIFY(unknown.contains(4242));
        QVERIFY(unknown.contains(6099)); // beyond what one group is taken up to
        QVERIFY(!unknown.contains(0));
        // A later turn of the loop prepares the menu again.
        QCoreApplication::processEvents();
        call("AboutToShow", {0});
        QCOMPARE(prepared, 2);
    }

    // A failure while the window is hidden is told once, with the model's text; one while the
    // window shows is not; clicking the notice opens the window on the application.
    void failuresAreToldOnlyWhileTheWindowIsHidden() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        QDBusConnection meridelBus = bus.connect("meridel");
        QDBusConnection desktopBus = bus.connect("desktop");
        StandInNotifications service;
        QVERIFY(desktopBus.registerObject("/org/freedesktop/Notifications", &service,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(desktopBus.registerService("org.freedesktop.Notifications"));

        UiWorld world;
        // The name has characters that mean something in markup, so the checks below can tell an
        // escaped field from a plain one.
        const auto first = world.add("R&D <Lab>", "com.example.lab");
        const auto second = world.add("Beta", "com.example.beta");
        const auto third = world.add("Gamma", "com.example.gamma");
        DesktopNotifications notifications(meridelBus);
        // Read through the callback whenever the notifier asks, so setting the variable is enough
        // to show or hide the window. Both captured variables are declared before the notifier and
        // outlive it.
        bool windowVisible = false;
        std::optional<meridel::Uuid> opened;
        FailureNotifier notifier(
            *world.adapter, notifications, [&] { return windowVisible; },
            [&](const meridel::Uuid& id) { opened = id; });
        // Starts a launch, lets it reach the workspace, then completes the open with no
        // application and the given reason. The first settle must come before completeOpen, which
        // needs an open to complete; the second lets the failure travel on to the model and the
        // notifier.
        const auto failLaunch = [&](const meridel::Uuid& id, const std::string& why) {
            world.model->launchOrRestart(id);
            world.settle();
            world.workspace.completeOpen(nullptr, why);
            world.settle();
        };

        failLaunch(first, "没有权限");
        QTRY_COMPARE_WITH_TIMEOUT(service.shown.size(), 1, 5000);
        // A reference into the list. A further Notify appends and may move the elements, so it is
        // used only up to the next failure.
        const auto& notice = service.shown[0];
        QCOMPARE(notice.application, QString("Meridel"));
        QCOMPARE(notice.icon, QString("com.meridel.Meridel"));
        QCOMPARE(notice.summary, QString("R&D <Lab>"));
        // The expected text is taken from the model, so the notice has to carry the model's
        // wording; the check after it makes sure that the reason given to failLaunch is part of
        // it.
        const QString text = QString::fromStdString(*world.model->status(first).failureMessage());
        QVERIFY(text.contains("没有权限"));
        QCOMPARE(notice.body, text.toHtmlEscaped()); // the service reads markup
        QVERIFY(notice.actions.contains("default"));
        QCOMPARE(notice.hints.value("desktop-entry").toString(), QString("com.meridel.Meridel"));

        // The same failure stays failed through refreshes: nothing more. A failure while the
        // window shows: nothing. The next hidden failure is the next notice.
        world.model->refreshStatuses();
        world.settle();
        windowVisible = true;
        failLaunch(second, "磁盘已满");
        // Hidden again while the second application is still failed: the refresh that follows must
        // not bring up the notice that was held back.
        windowVisible = false;
        world.model->refreshStatuses();
        world.settle();
        failLaunch(third, "找不到程序");
        // Three failures, two notices. Had the second failure been told, it would stand at index 1
        // as "Beta", and the summary check below would fail.
        QTRY_COMPARE_WITH_TIMEOUT(service.shown.size(), 2, 5000);
        QCOMPARE(service.shown[1].summary, QString("Gamma"));

        // The user clicks the first notice.
        QDBusMessage clicked = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        // Id 1 is what Notify returned for the first notice, and "default" is the action key found
        // in it above. Two notices exist by now, so the notifier must map the id back to the right
        // application.
        clicked << uint(1) << QString("default");
        QVERIFY(desktopBus.send(clicked));
        QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 5000);
        QCOMPARE(*opened, first);
    }
};

// The tests use QMenu, so they need the application object that this macro creates before running
// them. The moc file is included below because the classes with Q_OBJECT are defined in this
// source file and not in a header.
QTEST_MAIN(DesktopTests)
#include "DesktopTests.moc"
