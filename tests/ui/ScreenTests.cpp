// The main window and the tray menu on a model over the fake workspace, offscreen.
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "SystemSettingsNavigator.h"
#include "TemporaryFolder.h"
#include "UiWorld.h"
#include "tray/MenuBarView.h"
#include "widgets/Controls.h"
#include "window/ApplicationDetailView.h"
#include "window/ApplicationPicker.h"
#include "window/ContentView.h"
#include "window/ServiceHeader.h"
#include "window/WelcomeView.h"

using meridel::testing::UiWorld;
using namespace meridel::ui;

namespace {

// One menu action as plain values, so that a whole menu can be compared with an expected list in a
// single QCOMPARE. The defaults describe an ordinary entry: enabled, unchecked, no shortcut.
struct MenuLine {
    QString text;
    bool enabled = true;
    bool separator = false;
    bool checked = false;
    QString shortcut;

    // Compares all five fields, so an expected line must also get the enabled state, the check
    // mark and the shortcut right, not only the text.
    bool operator==(const MenuLine&) const = default;
};

// Leaves checked false; a test that expects a check mark sets that field on the result itself.
MenuLine line(QString text, bool enabled = true, QString shortcut = {}) {
    return {std::move(text), enabled, false, false, std::move(shortcut)};
}
// The enabled flag is true because lines() blanks a separator's text but still copies the action's
// own enabled state, which is true by default.
MenuLine separator() {
    return {{}, true, true, false, {}};
}

// Keeps the order of the actions, which the tests rely on when they pick entries by position.
// Shortcuts are read as portable text, so "Ctrl+," compares the same whatever the locale.
QList<MenuLine> lines(QMenu* menu) {
    QList<MenuLine> result;
    for (QAction* action : menu->actions())
        result.append({action->isSeparator() ? QString() : action->text(), action->isEnabled(),
                       action->isSeparator(), action->isChecked(),
                       action->shortcut().toString(QKeySequence::PortableText)});
    return result;
}

// Joins an application's name to what its entry does, as in "Idle — 启动".
const char* kDash = " \u2014 ";

} // namespace

namespace QTest {
// QCOMPARE uses this to print the two elements where lists of lines differ. The specialisation has
// to stand before the tests, since it must be declared before the first use that would instantiate
// the general template.
template <>
char* toString(const MenuLine& line) {
    // QTest frees the returned text with delete[], so it has to be a copy made by qstrdup; the
    // byte array it is taken from dies at the end of this statement. A disabled line without a
    // shortcut, such as line("还没有添加应用", false), prints as "[还没有添加应用 (off) ]".
    return qstrdup(QString("[%1%2%3%4 %5]")
                       .arg(line.separator ? "----" : line.text, line.enabled ? "" : " (off)",
                            line.checked ? " ✓" : "", QString(), line.shortcut)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// QTest runs each private slot as a test of its own, and a slot whose name ends in _data supplies
// the rows for the slot named without it. The class has no fields: whatever a test needs, it
// builds as locals, so no test depends on what another left in this object.
class ScreenTests : public QObject {
    Q_OBJECT

private slots:
    // Pins the whole menu, entry by entry. Other tests reach into the menu by position (2 is the
    // status line, 4 the service, 7 the first application), so a new or moved entry here means
    // changing those numbers too.
    void menuWithoutApplications() {
        UiWorld world;
        // Set before the menu is built, so that "登录时启动" is judged by a folder inside this test's
        // world, which holds no autostart entry, and not by the settings of whoever runs the
        // tests.
        const meridel::testing::ScopedEnvironment config("XDG_CONFIG_HOME",
                                                         (world.folder / "config").c_str());
        MenuBarView menu(*world.adapter, {[] {}, [] {}, [] {}});
        // The service counts as enabled in a fresh world, so its entry is expected with a check
        // mark, which line() cannot give.
        MenuLine service = line("自动接管服务");
        service.checked = true;
        const QList<MenuLine> expected = {
            line("打开设置…", true, "Ctrl+,"),
            line("系统时区设置…"),
            line("正在运行 · 自动接管已开启", false),
            separator(),
            service,
            line("登录时启动"),
            separator(),
            line("还没有添加应用", false),
            separator(),
            line("退出Meridel", true, "Ctrl+Q"),
        };
        QCOMPARE(lines(menu.menu()), expected);
    }

    // Brings four applications into four states and checks the wording and the enabled flag of
    // each entry. The wording depends on whether the application is running, the flag on whether a
    // launch or restart is still under way.
    void menuApplicationLinesFollowTheRunStates() {
        UiWorld world;
        const auto quitting = world.add("Quitting", "com.example.quitting");
        const auto launching = world.add("Launching", "com.example.launching");
        const auto restart = world.add("Restart", "com.example.restart");
        const auto idle = world.add("Idle", "com.example.idle");
        // This application agrees to quit but goes on running, so the restart asked for below
        // stays unfinished and its entry stays disabled while the menu is read.
        world.run(quitting, 401)
            ->setOnTerminate(
                meridel::testing::FakeRunningApplication::OnTerminate::acceptAndKeepRunning);
        world.model->launchOrRestart(quitting);
        // Nothing completes this open in the fake workspace, so the application remains launching.
        // "Restart" is merely running and "Idle" is left alone, which is why those two entries
        // stay enabled.
        world.model->launchOrRestart(launching);
        world.run(restart, 403);
        MenuBarView menu(*world.adapter, {[] {}, [] {}, [] {}});
        world.settle();

        const QList<MenuLine> all = lines(menu.menu());
        // Seven entries come before the applications: settings, time zone, status, separator,
        // service, start at login, separator. The four applications therefore sit at 7 to 10,
        // where an empty menu has its "还没有添加应用" line.
        const QList<MenuLine> applications = all.mid(7, 4);
        // In the list's order (by name).
        const QList<MenuLine> expected = {
            line(QString("Idle") + kDash + "启动", true),
            line(QString("Launching") + kDash + "启动", false),
            line(QString("Quitting") + kDash + "重新启动", false),
            line(QString("Restart") + kDash + "重新启动", true),
        };
        QCOMPARE(applications, expected);
        QCOMPARE(world.model->status(idle).title(), std::string("未运行"));
    }

    // The model tells of every refresh; the views redraw only what changed.
    void unchangedRefreshesRebuildAndResetNothing() {
        UiWorld world;
        world.add("Alpha", "com.example.alpha");
        const auto beta = world.add("Beta", "com.example.beta");
        world.add("Gamma", "com.example.gamma");
        // Beta is selected so that the detail view shows it; the later change of its run state
        // must then reach the status symbol and the launch button as well as the row.
        world.model->setSelectedApplicationID(beta);
        ContentView window(*world.adapter);
        window.show();
        MenuBarView tray(*world.adapter, {[] {}, [] {}, [] {}});
        // Everything still pending from the setup has to be delivered before the baselines and the
        // spies below are taken, or it would be counted as a redraw.
        world.settle();
        auto* rows = window.applicationList()->model();
        // Holds the action pointers, not their texts: a menu rebuilt with the same wording would
        // still show up as a different list.
        const QList<QAction*> menuBefore = tray.menu()->actions();
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        // Guards the zero counts below. Without proof that the adapter did send a notice, they
        // would also pass if the refreshes had never reached the views.
        QSignalSpy notices(world.adapter.get(), &ModelAdapter::changed);
        // Nor are the service's badge, the detail's status symbol and its button drawn again.
        const auto drawing = [](const QLabel* label) { return label->pixmap().cacheKey(); };
        // A pixmap's cache key stays the same as long as its contents are shared and unmodified,
        // so an equal key later means that no new drawing was set, even one that looks the same.
        const qint64 badge = drawing(window.serviceHeader()->badgeLabel());
        const qint64 symbol = drawing(window.detailView()->statusSymbolLabel());
        const qint64 button = window.detailView()->launchButton()->icon().cacheKey();
        for (int refresh = 0; refresh < 3; ++refresh) {
            world.model->refreshStatuses();
            world.settle();
        }
        // At least one, not exactly three: the test does not fix how many notices three refreshes
        // produce.
        QVERIFY(notices.count() >= 1); // the model did tell
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(tray.menu()->actions(), menuBefore);
        // Rows are sorted by name: Alpha 0, Beta 1, Gamma 2. The selection must survive the
        // refreshes too.
        QCOMPARE(window.applicationList()->currentIndex().row(), 1);
        QCOMPARE(drawing(window.serviceHeader()->badgeLabel()), badge);
        QCOMPARE(drawing(window.detailView()->statusSymbolLabel()), symbol);
        QCOMPARE(window.detailView()->launchButton()->icon().cacheKey(), button);

        // A real change: that row alone, and the menu once.
        world.run(beta, 512);
        world.settle();
        QCOMPARE(resets.count(), 0);
        // The spies count from their creation, so this single change is the first since the
        // baseline. Its first argument is the top left index of the changed range, hence
        // first().first() below.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().value<QModelIndex>().row(), 1);
        QVERIFY(tray.menu()->actions() != menuBefore);
        // Applications start at 7 and Beta is in row 1, so its entry is at 8. Running now, it
        // offers a restart.
        QCOMPARE(lines(tray.menu())[8].text, QString("Beta") + kDash + "重新启动");
        QVERIFY(drawing(window.detailView()->statusSymbolLabel()) != symbol);
        QVERIFY(window.detailView()->launchButton()->icon().cacheKey() != button);
        // Adding one changes the rows: a reset is right then.
        world.add("Delta", "com.example.delta");
        world.settle();
        // Still the total since the spy was made: none for the refreshes and the run state, one
        // for the added row.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(rows->rowCount(), 4);
    }

    // The window's and the tray's "登录时启动" write and remove the one autostart entry, and each
    // shows what the other did when it opens.
    void startAtLoginWritesAndRemovesTheAutostartEntry() {
        UiWorld world;
        const meridel::testing::ScopedEnvironment config("XDG_CONFIG_HOME",
                                                         (world.folder / "config").c_str());
        // The path follows from the variable set above: the configuration folder, then autostart,
        // then the desktop file.
        const auto entry = world.folder / "config/autostart/com.meridel.Meridel.desktop";
        ContentView window(*world.adapter);
        MenuBarView tray(*world.adapter, {[] {}, [] {}, [] {}});
        // Looks the entry up by its text at each use, because the menu may replace its actions and
        // a kept pointer could then be stale. The cast on the last return gives both returns the
        // same type, which a lambda without a declared return type needs.
        const auto trayItem = [&] {
            for (QAction* action : tray.menu()->actions())
                if (action->text() == "登录时启动")
                    return action;
            return static_cast<QAction*>(nullptr);
        };
        QAction* windowItem = window.startAtLoginAction();
        QVERIFY(windowItem->isCheckable() && trayItem() && trayItem()->isCheckable());
        QVERIFY(!windowItem->isChecked());
        QVERIFY(window.menuBar()->actions().first()->menu()->actions().contains(windowItem));

        windowItem->trigger();
        QVERIFY(windowItem->isChecked());
        QFile file(QString::fromStdString(entry.string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The leading space and the newline make sure that the flag is a separate argument and the
        // last one on its line.
        QVERIFY(file.readAll().contains(" --autostart\n"));
        // Emitting the signal stands in for opening the menu, without a popup that would have to
        // be closed again.
        emit tray.menu()->aboutToShow();
        QVERIFY(trayItem()->isChecked());

        // The entry was just shown as checked, so this trigger switches it off, and the file
        // written through the window has to go.
        trayItem()->trigger();
        QVERIFY(!std::filesystem::exists(entry));
        QVERIFY(!trayItem()->isChecked());
        emit window.menuBar()->actions().first()->menu()->aboutToShow();
        QVERIFY(!windowItem->isChecked());
    }

    // The window itself only asks to quit, through a signal; the spy confirms that one trigger
    // makes one request.
    void theWindowQuitsMeridel() {
        UiWorld world;
        ContentView window(*world.adapter);
        QAction* quit = window.quitAction();
        QCOMPARE(quit->text(), QString("退出Meridel"));
        QCOMPARE(quit->shortcut(), QKeySequence("Ctrl+Q"));
        QMenu* file = window.menuBar()->actions().first()->menu();
        QCOMPARE(file->title(), QString("文件"));
        QVERIFY(file->actions().contains(quit));
        QSignalSpy requested(&window, &ContentView::quitRequested);
        quit->trigger();
        QCOMPARE(requested.count(), 1);
    }

    void switchingTheServiceOffInTheMenuReachesTheWindow() {
        UiWorld world;
        MenuBarView menu(*world.adapter, {[] {}, [] {}, [] {}});
        ContentView window(*world.adapter);
        // Position 4 is the service entry and 2 the status line. Both are fetched again after
        // settling, since the menu may have been rebuilt by then.
        menu.menu()->actions().at(4)->trigger();
        world.settle();
        QCOMPARE(menu.menu()->actions().at(2)->text(), QString("正在运行 · 自动接管已暂停"));
        QVERIFY(!menu.menu()->actions().at(4)->isChecked());
        QCOMPARE(window.serviceHeader()->titleLabel()->text(), QString("接管服务已暂停"));
        QVERIFY(!window.serviceHeader()->serviceSwitch()->isChecked());
        QVERIFY(!world.model->serviceEnabled());
    }

    void windowShape() {
        UiWorld world;
        ContentView window(*world.adapter);
        QCOMPARE(window.objectName(), QString("main"));
        QCOMPARE(window.windowTitle(), QString("Meridel"));
        // Checked before the window is shown and resized, so this is the size it starts with.
        QCOMPARE(window.size(), QSize(1020, 680));
        QCOMPARE(window.centralWidget()->minimumSize(), QSize(360, 280));
        // The window shrinks to a tiling desktop's narrow share of a small screen, not below:
        // the content keeps its least size, and the bars come on top.
        window.show();
        window.resize(100, 100);
        // Lets the resize and the layout take effect before anything is measured. The 100 by 100
        // asked for is below the least size, so the window must stop at its minimum: at most 400
        // each way, with the content still at least 360 by 280.
        QApplication::processEvents();
        QVERIFY(window.width() <= 400 && window.height() <= 400);
        QVERIFY(window.centralWidget()->width() >= 360);
        QVERIFY(window.centralWidget()->height() >= 280);
        QVERIFY(window.minimumSizeHint().height() >= 280 + window.menuBar()->height());
        QCOMPARE(window.addAction()->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(window.refreshAction()->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(window.settingsAction()->toolTip(),
                 QString("打开系统的“日期与时间”设置，可在其中调整系统时区。"));
    }

    void emptyConfigurationShowsTheEmptyStateThenTheAddedApplication() {
        UiWorld world;
        ContentView window(*world.adapter);
        QCOMPARE(window.currentSidebar(), window.emptyState());
        // QCOMPARE wants both sides to have the same type, hence the casts to QWidget here and
        // below.
        QCOMPARE(window.currentDetail(), static_cast<QWidget*>(window.welcomeView()));
        QCOMPARE(
            window.welcomeView()->sentenceLabel()->text(),
            QString("系统继续使用 Asia/Shanghai，\n只有你添加并通过这里启动的应用使用单独时区。"));

        world.add("First", "com.example.first");
        const auto second = world.add("Second", "com.example.second");
        // Both additions are delivered together, and the selection has to end on the later one.
        world.settle();
        QCOMPARE(window.currentSidebar(), static_cast<QWidget*>(window.applicationList()));
        QCOMPARE(window.applicationList()->model()->rowCount(), 2);
        QCOMPARE(window.applicationList()->currentIndex().row(), 1); // the new record
        QCOMPARE(window.currentDetail(), window.detailView());

        // Clicking another row selects it in the model.
        window.applicationList()->setCurrentIndex(window.applicationList()->model()->index(0, 0));
        // The records are in the same order as the rows, so row 0 must match the first record's
        // id.
        QCOMPARE(*world.model->selectedApplicationID(), world.model->applications()[0].id);

        // Removing everything brings back the empty state and the welcome screen.
        world.model->removeApplication(world.model->applications()[0].id);
        // The id of the second record was kept from when it was added, so it does not matter that
        // removing the first has shifted the positions.
        world.model->removeApplication(second);
        world.settle();
        QCOMPARE(window.currentSidebar(), window.emptyState());
        QCOMPARE(window.currentDetail(), static_cast<QWidget*>(window.welcomeView()));
    }

    void systemZoneChangesReachTheHeaderAndTheWelcome() {
        UiWorld world;
        ContentView window(*world.adapter);
        world.systemZone = "Europe/Paris";
        // Setting the fake zone tells nobody; the model reads it on a refresh, and settling then
        // brings it to the window.
        world.model->refreshStatuses();
        world.settle();
        QCOMPARE(window.serviceHeader()->zoneLabel()->text(), QString("系统时区：Europe/Paris"));
        QCOMPARE(window.serviceHeader()->zoneLabel()->toolTip(), QString("Europe/Paris"));
        QVERIFY(window.welcomeView()->sentenceLabel()->text().contains("Europe/Paris"));
    }

    void theAlertFollowsTheModelsMessage() {
        UiWorld world;
        const auto notes = world.add("Notes", "com.example.notes");
        ContentView window(*world.adapter);
        window.show();
        QVERIFY(!window.alert());
        // A launch fails.
        world.model->launchOrRestart(notes);
        // Ends the pending open with no application and an error text, which the model puts into
        // its message: "无法启动 Notes：" followed by "权限不足".
        world.workspace.completeOpen(nullptr, "权限不足");
        world.settle();
        QVERIFY(window.alert());
        QCOMPARE(window.alert()->windowTitle(), QString("Meridel"));
        QCOMPARE(window.alert()->text(), QString("无法启动 Notes：权限不足"));
        // A newer message replaces the shown one, in the same alert: compatibility mode refused.
        QMessageBox* shown = window.alert();
        world.model->setCompatibilityMode(true, notes);
        world.settle();
        // The same pointer, so the box was updated in place and not closed and opened again.
        QCOMPARE(window.alert(), shown);
        QCOMPARE(window.alert()->text(),
                 QString("兼容模式目前仅支持钉钉和Meridel Probe。请关闭兼容模式后重试。"));
        // "好" clears the message and the alert goes.
        QCOMPARE(window.alert()->buttons().size(), 1);
        QCOMPARE(window.alert()->buttons().first()->text(), QString("好"));
        window.alert()->buttons().first()->click();
        world.settle();
        QVERIFY(!world.model->alertMessage());
        // The message is already cleared here, but the box itself may need some more turns of the
        // event loop to go, so this check waits.
        QTRY_VERIFY(!window.alert());
    }

    // Sends the window the two events of a real drag in their order: entering shows the overlay,
    // dropping hides it and adds the application.
    void aDropAddsOnlyTheFirstBundle() {
        UiWorld world;
        ContentView window(*world.adapter);
        const auto first = world.bundle("Dropped", "com.example.dropped");
        const auto second = world.bundle("Other", "com.example.other");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                      QUrl::fromLocalFile(QString::fromStdString(second.string()))});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        // The window is never shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() asks whether the overlay would show if the window did.
        QVERIFY(window.dropOverlay()->isVisibleTo(&window));
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
        QVERIFY(!window.dropOverlay()->isVisibleTo(&window));
        // Waits, because the application need not be added by the time the drop event returns.
        QTRY_COMPARE(world.model->applications().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(world.model->applications()[0].bundleIdentifier),
                 QString("com.example.dropped"));
    }

    // Plain text holds no file, so the drag is refused on entering: no overlay appears, and no
    // bundle is found in the data.
    void aDropWithoutAFileIsRefused() {
        UiWorld world;
        ContentView window(*world.adapter);
        QMimeData data;
        data.setText("just some text");
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(!window.dropOverlay()->isVisibleTo(&window));
        QVERIFY(!ContentView::droppedBundle(data));
    }

    void theRowMenuIsDisabledWhileBusy() {
        UiWorld world;
        const auto id = world.add("Busy", "com.example.busy");
        ContentView window(*world.adapter);
        // Builds a fresh menu at each call, since the states are those of the moment it is made.
        // The caller owns the menu and deletes it. Separators are skipped, which leaves three
        // flags: launch, show in the file manager, remove.
        auto enabled = [&](int row) {
            QList<bool> states;
            QMenu* menu = window.contextMenu(row);
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    states.append(action->isEnabled());
            delete menu;
            return states;
        };
        // The parentheses keep the commas inside the braces from being read as further arguments
        // of the macro.
        QCOMPARE(enabled(0), (QList<bool>{true, true, true}));
        world.model->launchOrRestart(id);
        world.settle();
        // The open is never completed, so the application stays busy: launching and removing are
        // off, while showing its folder remains possible.
        QCOMPARE(enabled(0), (QList<bool>{false, true, false}));
        QMenu* menu = window.contextMenu(0);
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        delete menu;
        // The empty text is the separator, which this loop does not skip.
        QCOMPARE(texts, (QStringList{"按配置时区启动", "在文件管理器中显示", "", "移除"}));
    }

    void thePickerAddsEachAndReportsEachRefusal() {
        UiWorld world;
        const auto first = world.bundle("One", "com.example.one");
        const auto broken = world.folder / "Applications/Broken.app";
        // A bare folder with the right ending but nothing inside, so it is refused. It stands
        // between two good bundles to show that a refusal does not stop the ones after it.
        std::filesystem::create_directories(broken);
        const auto third = world.bundle("Three", "com.example.three");
        QStringList alerts;
        // The callback takes the place of a message box, so the refusal can be collected without a
        // modal dialog blocking the test.
        ApplicationPicker::addChosen(*world.model, {first, broken, third}, nullptr,
                                     [&](QWidget*, const QString& text) { alerts << text; });
        QCOMPARE(world.model->applications().size(), std::size_t(2));
        QCOMPARE(alerts.size(), 1);
        QVERIFY(!alerts.first().isEmpty());
    }

    void theNavigatorTriesTheCurrentDesktopFirst_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("gnomeVersion"); // 0: unknown
        // Only the beginning of the expected order; a row may name fewer commands than the desktop
        // has.
        QTest::addColumn<QStringList>("first");
        QTest::newRow("GNOME 46") << "GNOME" << 46
                                  << QStringList{"gnome-control-center system datetime",
                                                 "gnome-control-center datetime"};
        // The same two commands as for 46 but in reverse order: the version decides which form is
        // tried first, and the other remains as the second try.
        QTest::newRow("GNOME 43") << "GNOME" << 43
                                  << QStringList{"gnome-control-center datetime",
                                                 "gnome-control-center system datetime"};
        // The desktop variable may hold several names separated by colons, so GNOME has to be
        // found inside the list.
        QTest::newRow("Ubuntu's GNOME")
            << "ubuntu:GNOME" << 46 << QStringList{"gnome-control-center system datetime"};
        QTest::newRow("KDE Plasma") << "KDE" << 0
                                    << QStringList{"systemsettings kcm_clock",
                                                   "kcmshell6 kcm_clock", "kcmshell5 kcm_clock"};
        QTest::newRow("Xfce") << "XFCE" << 0 << QStringList{"time-admin"};
        QTest::newRow("Cinnamon") << "X-Cinnamon" << 0 << QStringList{"cinnamon-settings calendar"};
        QTest::newRow("MATE") << "MATE" << 0 << QStringList{"mate-time-admin", "time-admin"};
        QTest::newRow("LXQt") << "LXQt" << 0 << QStringList{"lxqt-admin-time"};
        QTest::newRow("none named")
            << "" << 0
            << QStringList{"gnome-control-center system datetime", "gnome-control-center datetime",
                           "systemsettings kcm_clock"};
        QTest::newRow("unknown desktop")
            << "Hyprland" << 0 << QStringList{"gnome-control-center system datetime"};
    }

    void theNavigatorTriesTheCurrentDesktopFirst() {
        QFETCH(QString, desktop);
        QFETCH(int, gnomeVersion);
        QFETCH(QStringList, first);
        QStringList tried;
        // The table writes an unknown version as 0, and it is turned into an empty optional here.
        for (const QStringList& command : SystemSettingsNavigator::commands(
                 desktop, gnomeVersion ? std::optional<int>(gnomeVersion) : std::nullopt))
            tried << command.join(' ');
        QCOMPARE(tried.mid(0, first.size()), first);
        // Every desktop's commands are there once, whichever comes first.
        QCOMPARE(tried.size(), 9);
        // No command may appear twice, even where desktops share one: time-admin belongs to both
        // the MATE and the Xfce rows. The nine are two for GNOME, three for KDE, and time-admin,
        // cinnamon-settings, mate-time-admin and lxqt-admin-time.
        QCOMPARE(QSet<QString>(tried.begin(), tried.end()).size(), tried.size());
    }

    void theSettingsNavigatorStopsAtTheFirstThatOpens() {
        const meridel::testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "XFCE");
        QStringList tried;
        std::optional<bool> outcome;
        // The attempts answer later, as processes do; the call itself returns at once.
        SystemSettingsNavigator::openDateAndTime(
            nullptr,
            [&](const QStringList& command, std::function<void(bool)> done) {
                // The timer fires after this callback has returned, so the inner lambda holds its
                // own copies of done and command. Only systemsettings is reported as opened; the
                // attempts before it fail.
                tried << command.join(' ');
                QTimer::singleShot(10,
                                   [done, command] { done(command.first() == "systemsettings"); });
            },
            [&](bool opened) { outcome = opened; });
        // Still empty right after the call, which shows that it did not wait for an answer. The
        // next check runs the event loop until one arrives.
        QVERIFY(!outcome);
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(*outcome);
        QCOMPARE(tried.first(), QString("time-admin"));
        // The last attempt is the one that succeeded, so nothing was tried after it.
        QCOMPARE(tried.last(), QString("systemsettings kcm_clock"));
    }

    void theSettingsNavigatorAlertsWhenNoneOpens() {
        QString shownText, shownInformation;
        std::optional<bool> outcome;
        // Scheduled before the call, because the alert may hold control in its own event loop
        // until it is answered. The texts are copied out before the click, as the box may be gone
        // afterwards.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownText = box->text();
            shownInformation = box->informativeText();
            box->buttons().first()->click();
        });
        int attempts = 0;
        SystemSettingsNavigator::openDateAndTime(
            nullptr,
            [&](const QStringList&, std::function<void(bool)> done) {
                ++attempts;
                // Answers at once, within the callback, so the navigator must also cope with an
                // attempt that fails before the function that started it returns.
                done(false);
            },
            [&](bool opened) { outcome = opened; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!*outcome);
        // Every command was tried before the alert, whatever desktop the test runs on: the desktop
        // changes their order, not their number.
        QCOMPARE(attempts, 9);
        QCOMPARE(shownText, QString("无法打开系统时区设置"));
        QCOMPARE(shownInformation, QString("请在系统设置的“日期与时间”中查看或调整时区。"));
    }

    // A real settings command: one that cannot start or exits with an error at once failed; one
    // that hands over and exits cleanly, or is still running after a second, opened. One that
    // keeps running is not waited for: it is found opened while it still runs.
    void aCommandThatFailsAtOnceIsAFailure_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("keepsRunning");
        QTest::newRow("missing") << QStringList{"/no/such/settings"} << false << false;
        QTest::newRow("exits with an error")
            << QStringList{"/bin/sh", "-c", "exit 3"} << false << false;
        QTest::newRow("hands over") << QStringList{"/bin/true"} << true << false;
        // The shell writes its process id to the file named by $0, then exec turns it into sleep
        // under the same id, so the id read later is that of the running command.
        QTest::newRow("keeps running")
            << QStringList{"/bin/sh", "-c", "echo $$ > \"$0\" && exec sleep 30"} << true << true;
    }

    void aCommandThatFailsAtOnceIsAFailure() {
        QFETCH(QStringList, command);
        QFETCH(bool, opened);
        QFETCH(bool, keepsRunning);
        QTemporaryDir folder;
        const QString pidFile = folder.filePath("pid");
        // The list is the shell, -c and the script, so index 3 is the place after the script,
        // which sh hands to it as $0. The fetched list is a local copy and the table row stays as
        // it was.
        if (keepsRunning)
            command.insert(3, pidFile);
        std::optional<bool> outcome;
        bool runningAtTheOutcome = false;
        qint64 pid = 0;
        SystemSettingsNavigator::runCommand(command, [&](bool result) {
            outcome = result;
            QFile file(pidFile);
            // Only the row that keeps running writes this file; for the others pid stays 0.
            if (file.open(QIODevice::ReadOnly))
                pid = file.readAll().trimmed().toLongLong();
            // Signal 0 delivers nothing and only tells whether the process exists. It is asked
            // inside the callback, at the moment of the outcome, to prove that the result came
            // while the command was still running. The test for a positive id matters, since kill
            // with 0 addresses the whole process group.
            runningAtTheOutcome = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
        });
        // Ten seconds is ample for the one second after which a running command counts as opened,
        // and well short of the 30 that sleep lasts.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(*outcome, opened);
        QCOMPARE(runningAtTheOutcome, keepsRunning);
        // Ends the sleep now, so that it does not outlive the test.
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
};

// Supplies main, with a QApplication for the widgets, and runs the slots. The class with Q_OBJECT
// is defined in a source file, so its generated moc code has to be included after it, as below.
QTEST_MAIN(ScreenTests)
#include "ScreenTests.moc"
