// The application detail and the time zone picker on a model over the fake workspace,
// offscreen.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>
#include <fstream>
#include <functional>

#include "EntryRouting.h"
#include "UiWorld.h"
#include "WindowTexts.h"
#include "entries/RoutedEntry.h"
#include "widgets/Controls.h"
#include "window/ApplicationDetailView.h"
#include "window/ContentView.h"
#include "window/TimeZonePickerView.h"

using meridel::ApplicationRuntimeStatus;
using meridel::Uuid;
using meridel::testing::UiWorld;
using namespace meridel::ui;
using namespace std::chrono;

namespace {

// A UTC moment picked so that zones disagree on the date: 01:02:03 on 1 July is 09:02:03 that day
// in Shanghai (UTC+8) but 21:02:03 on 30 June in New York (UTC-4 in summer).
const auto kMoment = sys_days{year{2025} / 7 / 1} + hours{1} + minutes{2} + seconds{3};

// Binary mode keeps the bytes as they are on disk, so two readings can be compared exactly. A file
// that cannot be opened reads as an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Whether the widget would be seen with the view shown (not hidden by itself or a parent).
bool shown(QWidget* widget, QWidget* view) {
    return widget->isVisibleTo(view);
}

} // namespace

class DetailTests : public QObject {
    Q_OBJECT

private slots:
    // The header button, its spinner and the controls that the run state governs, in each state
    // as the model comes to it.
    void controlsFollowTheRunState() {
        UiWorld world;
        const Uuid id = world.add("Probe", "com.meridel.probe");
        // Kept by value, because a later step deletes this folder from disk and needs the path
        // after the application has moved through several states.
        const std::filesystem::path bundle = world.application(id).bundlePath;
        // The rows are steps on one world, not separate cases: each starts from the state the row
        // before it left. Reordering or dropping one changes what the later ones mean; the failed
        // launch in the last row, for instance, answers the request opened two rows above.
        const struct {
            std::function<void()> reach;
            QString title;
            QString button; // empty: the spinner
            bool launchEnabled;
            bool editsEnabled;
        } cases[] = {
            {[] {}, "未运行", "按此时区启动", true, true},
            // Started by Meridel.
            {[&] { world.launch(id, 100); }, "已传入时区配置", "退出并重新启动", true, true},
            // And a second instance, started outside Meridel.
            {[&] { world.run(id, 101); }, "需重新启动后接管", "退出并重新启动", true, true},
            // A restart: both instances accept to quit, and run on meanwhile.
            {[&] { world.model->launchOrRestart(id); }, "正在安全退出…", "", false, false},
            // Both end; the restart launches, its open request unanswered.
            {[&] {
                 // Both instances have to end before the restart can go on. The scheduler is a
                 // fake one, so its second passes by this call and not by waiting.
                 world.workspace.exitProcess(100);
                 world.workspace.exitProcess(101);
                 world.scheduler.advance(seconds(1));
             },
             "正在启动…", "", false, false},
            // Its bundle is gone.
            {[&] {
                 // The model learns of the missing folder when it refreshes. With the bundle gone
                 // there is nothing to launch, yet the configuration can still be edited, hence
                 // false and then true.
                 std::filesystem::remove_all(bundle);
                 world.model->refreshStatuses();
             },
             "应用已移动或删除", "按此时区启动", false, true},
            // Back in its place, the launch fails.
            {[&] {
                 // The bundle is put back first, so that the state comes from the failed open and
                 // not from a missing application. A null process with a message is how the fake
                 // workspace reports the failure.
                 world.bundle("Probe", "com.meridel.probe");
                 world.workspace.completeOpen(nullptr, "权限不足");
             },
             "操作失败", "按此时区启动", true, true},
        };
        // Built once, before the first step, so that every row after the first checks how a view
        // already on screen follows a change, not how a new one is drawn.
        ApplicationDetailView view(*world.adapter, id);
        view.show();
        for (const auto& c : cases) {
            c.reach();
            // The model's change reaches the view through the event loop; the labels are compared
            // after it has settled.
            world.settle();
            const QString state = c.title;
            QCOMPARE(view.statusLabel()->text(), state);
            QCOMPARE(view.launchButton()->text(), c.button);
            // An empty button text doubles as the expectation for the spinner: in the two busy
            // rows it must be visible and turning, in the others neither. isVisible() needs the
            // view itself on screen, which is why it is shown before the loop.
            QCOMPARE(view.launchSpinner()->isVisible(), c.button.isEmpty());
            QCOMPARE(view.launchSpinner()->isSpinning(), c.button.isEmpty());
            QCOMPARE(view.launchButton()->isEnabled(), c.launchEnabled);
            QCOMPARE(view.zoneButton()->isEnabled(), c.editsEnabled);
            QCOMPARE(view.compatibilitySwitch()->isEnabled(), c.editsEnabled);
            QCOMPARE(view.removeButton()->isEnabled(), c.editsEnabled);
            // These two do not depend on the run state: they stay enabled in every row, even while
            // quitting and with the bundle gone.
            QVERIFY(view.takeoverSwitch()->isEnabled());
            QVERIFY(view.revealButton()->isEnabled());
            // The failure's message belongs to the window alert, not to this screen.
            for (QLabel* label : view.content()->findChildren<QLabel*>())
                QVERIFY(!label->text().contains("权限不足"));
        }
    }

    void launchRevealAndSwitchesGoThroughTheModel() {
        UiWorld world;
        const Uuid id = world.add("Probe", "com.meridel.probe");
        ApplicationDetailView view(*world.adapter, id);
        view.show();

        // The record is checked first and the switch second: the click has to reach the stored
        // application, and the view has to show what was stored. One click ends at false, so
        // interception is on for an application just added.
        QTest::mouseClick(view.takeoverSwitch(), Qt::LeftButton);
        world.settle();
        QCOMPARE(world.application(id).interceptLaunches, false);
        QCOMPARE(view.takeoverSwitch()->isChecked(), false);

        QTest::mouseClick(view.compatibilitySwitch(), Qt::LeftButton);
        world.settle();
        QCOMPARE(world.application(id).usesCompatibilityMode, true);
        QCOMPARE(view.compatibilitySwitch()->isChecked(), true);

        QTest::mouseClick(view.revealButton(), Qt::LeftButton);
        // The size is compared before front() is called: a failed QCOMPARE leaves the slot, so
        // front() is not reached on an empty list.
        QCOMPARE(world.workspace.revealed().size(), std::size_t(1));
        QCOMPARE(world.workspace.revealed().front(), world.application(id).bundleURL());

        // Without the compatibility library at hand (a test build), launch without the mode.
        QTest::mouseClick(view.compatibilitySwitch(), Qt::LeftButton);
        // A second click takes the mode from true back to false, which the launch below relies on.
        world.settle();
        QCOMPARE(world.application(id).usesCompatibilityMode, false);
        QTest::mouseClick(view.launchButton(), Qt::LeftButton);
        world.settle();
        // One open request has gone out and nobody answers it here, so the status stays at
        // launching and the spinner remains in place of the button's text.
        QCOMPARE(world.workspace.openRequests().size(), std::size_t(1));
        QCOMPARE(world.model->status(id), ApplicationRuntimeStatus::launching());
        QVERIFY(view.launchSpinner()->isVisible());
    }

    // The desktop's starts of an entry go through Meridel's entry while the takeover is on for
    // it: the route follows the switches, the application's removal and its original's update,
    // and the detail says how the starts go; a user's own entry is routed only when asked.
    void desktopStartsFollowTheRoutes() {
        namespace fs = std::filesystem;
        using meridel::linux_platform::RouteFolders;
        UiWorld world;
        world.workspace.setDesktopEntryReader(meridel::testing::readDesktopEntryAsThePlatformDoes);
        const auto& folder = world.folder;
        const std::string entry =
            "[Desktop Entry]\nType=Application\nName=Notes\nExec=/bin/true %F\n";
        const fs::path original =
            folder.write("system/applications/org.example.Notes.desktop", entry);
        const std::string own = "# mine\n" + entry;
        const fs::path usersOwn = folder.write("user/applications/org.example.Mine.desktop", own);
        RouteFolders folders;
        folders.userApplications = folder / "user/applications";
        folders.userAutostart = folder / "config/autostart";
        folders.keptEntries = folder / "user/Meridel/kept-entries";
        folders.dataFolders = {folder / "user", folder / "system"};
        folders.command = folder.write("bin/meridel", "");
        const fs::path route = folders.userApplications / "org.example.Notes.desktop";

        const auto notes = world.model->addApplication(original);
        const auto mine = world.model->addApplication(usersOwn);
        const Uuid clock = world.add("Clock", "com.example.clock");
        QVERIFY(notes && mine);
        EntryRouting routing(*world.adapter, folders);
        world.adapter->setRouting(&routing);
        connect(&routing, &EntryRouting::changed, world.adapter.get(), &ModelAdapter::changed);
        ApplicationDetailView view(*world.adapter, notes.value());
        view.show();
        world.settle();
        QVERIFY(meridel::linux_platform::routedEntryMark(route));
        QCOMPARE(view.startsNote()->text(), QString(texts::kStartsRouted));
        QVERIFY(!shown(view.routeOwnEntryButton(), &view));

        const auto routedAfter = [&](const std::function<void()>& change, bool routed) {
            change();
            world.settle();
            return QTest::qWaitFor([&] { return fs::exists(route) == routed; }, 5000);
        };
        QVERIFY(
            routedAfter([&] { world.model->setInterceptLaunches(false, notes.value()); }, false));
        QTRY_COMPARE(view.startsNote()->text(), QString(texts::kStartsLeftAlone));
        QVERIFY(routedAfter([&] { world.model->setInterceptLaunches(true, notes.value()); }, true));
        QVERIFY(routedAfter([&] { world.model->setServiceEnabled(false); }, false));
        QVERIFY(routedAfter([&] { world.model->setServiceEnabled(true); }, true));
        QTRY_COMPARE(view.startsNote()->text(), QString(texts::kStartsRouted));

        // The package updates the original (a new file renamed over it): the route follows.
        // Its Exec now takes links: the route hands them over.
        std::string updated = entry + "Name[de]=Notizen\n";
        updated.replace(updated.find("%F"), 2, "%U");
        const fs::path update = folder.write("update.desktop", updated);
        fs::rename(update, original);
        QTRY_VERIFY_WITH_TIMEOUT(fileText(route).find("Name[de]=Notizen") != std::string::npos,
                                 5000);
        QVERIFY(fileText(route).find(" -- %U\n") != std::string::npos);

        // A bundle is no entry; the user's own entry is left as it is until the user asks.
        ApplicationDetailView clockView(*world.adapter, clock);
        QCOMPARE(clockView.startsNote()->text(), QString(texts::kStartsTakenOverNotAnEntry));
        ApplicationDetailView mineView(*world.adapter, mine.value());
        mineView.show();
        world.settle();
        QCOMPARE(mineView.startsNote()->text(), QString(texts::kStartsTakenOverUsersOwnEntry));
        QVERIFY(shown(mineView.routeOwnEntryButton(), &mineView));
        QCOMPARE(fileText(usersOwn), own);
        QTest::mouseClick(mineView.routeOwnEntryButton(), Qt::LeftButton);
        world.settle();
        QVERIFY(meridel::linux_platform::routedEntryMark(usersOwn));
        QTRY_COMPARE(mineView.startsNote()->text(), QString(texts::kStartsRouted));

        // Removed, each application's route goes, and the user's own entry comes back as it was.
        QVERIFY(routedAfter([&] { world.model->removeApplication(notes.value()); }, false));
        world.model->removeApplication(mine.value());
        QTRY_COMPARE_WITH_TIMEOUT(fileText(usersOwn), own, 5000);
        world.adapter->setRouting(nullptr);
    }

    // A switch the model refuses shows the record's value again.
    void refusedSwitchShowsTheRecord() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        ApplicationDetailView view(*world.adapter, id);
        view.show();
        // The compatibility card is hidden for this application; its switch is still wired and
        // the model refuses an unsupported application.
        view.compatibilitySwitch()->click();
        // The click toggles the switch itself before the model has its say. Both the record and
        // the switch must read false afterwards; a switch that kept its own toggled state would
        // fail the second comparison.
        world.settle();
        QCOMPARE(world.application(id).usesCompatibilityMode, false);
        QCOMPARE(view.compatibilitySwitch()->isChecked(), false);
    }

    void compatibilityCardOnlyForSupportedApplications() {
        // A title is compared just for the rows with a card, so the first row leaves it empty. The
        // last two differ in their titles: the card's heading depends on the application's
        // identifier.
        const struct {
            const char* identifier;
            bool present;
            QString title;
        } cases[] = {
            {"com.example.notes", false, {}},
            {"com.meridel.probe", true, "网页与日历兼容模式（实验性）"},
            {"com.alibaba.DingTalkMac", true, "钉钉网页与日历兼容模式（实验性）"},
        };
        for (const auto& c : cases) {
            // A new world for each row, so that it holds one application and nothing carries over
            // from the row before.
            UiWorld world;
            const Uuid id = world.add("App", c.identifier);
            ApplicationDetailView view(*world.adapter, id);
            view.show();
            // Visibility is asked relative to the view, so a card inside a hidden parent counts as
            // hidden too.
            QCOMPARE(shown(view.compatibilityCard(), &view), c.present);
            if (c.present)
                QCOMPARE(view.compatibilityTitle()->text(), c.title);
        }
    }

    void compatibilityMessageShownInFull() {
        UiWorld world;
        const Uuid id = world.add("Probe", "com.meridel.probe");
        world.model->setCompatibilityMode(true, id);
        // Three instances that Meridel's previous run started in compatibility mode, each with
        // the receipt the library wrote from inside it; this run takes them back.
        const std::string zone = world.application(id).timeZoneIdentifier;
        // The token ties a receipt to its process: the same one goes into the earlier start and
        // into the receipt written below, for 41, 42 and 43 in turn.
        const Uuid tokens[] = {Uuid::random(), Uuid::random(), Uuid::random()};
        for (int i = 0; i < 3; ++i)
            world.runStartedEarlier(id, 41 + i, {zone, true, tokens[i]});
        // Comes after the three starts, so that the new run finds the processes already there, and
        // before the receipts and the refreshes that lead to the message.
        world.startMeridel();
        // Each receipt sets one field and leaves the rest at their defaults, so each of the three
        // lines of the message comes from a different branch: a count of 2, an override not
        // confirmed, and an error whose text looks like markup.
        world.writeReceipt(id, 41, tokens[0], {.webKitPoolOverrideCount = 2});
        world.writeReceipt(id, 42, tokens[1], {.foundationOverride = false});
        world.writeReceipt(id, 43, tokens[2], {.error = "<b>x</b>"});

        // Found only where a sandbox keeps the library out (its own copy moved away for a
        // while), the application has no compatibility message.
        const std::filesystem::path bundle = world.application(id).bundlePath;
        const std::filesystem::path sandboxed = world.folder / "Sandboxed/Probe.app";
        // rename() does not create folders, so the target's parent has to exist first.
        std::filesystem::create_directories(sandboxed.parent_path());
        std::filesystem::rename(bundle, sandboxed);
        // The workspace is told both where the application now is and that this place is
        // sandboxed; the refresh then makes the model look again.
        world.workspace.setInstalledLocation("com.meridel.probe", sandboxed);
        world.workspace.setSandboxed(sandboxed);
        world.model->refreshStatuses();
        ApplicationDetailView view(*world.adapter, id);
        // A fixed size, since the height the message needs is measured later from the width it
        // gets.
        view.resize(700, 900);
        view.show();
        world.settle();
        QVERIFY(!shown(view.compatibilityMessageRow(), &view));

        // Back in its place, beside its instances: one line for each, from its receipt.
        std::filesystem::rename(sandboxed, bundle);
        // Nothing but the bundle's place has changed since the last refresh; the same receipts now
        // produce the message.
        world.model->refreshStatuses();
        // Adjacent literals join into one string, so the two \n are its sole line breaks: one line
        // for each process, in the order 41, 42, 43. The break in the middle of the first sentence
        // is in the source alone.
        const std::string message =
            "进程 41：兼容组件已加载，已向 2 个网页进程池设置时区。具体网页和日历效果仍需在应用内"
            "确认；账户或服务器指定的时区可能不受影响。\n"
            "进程 42：兼容组件已加载，尚未确认基础时区覆盖。\n"
            "进程 43：兼容组件已加载，但报告异常：<b>x</b>";
        world.settle();
        QVERIFY(shown(view.compatibilityMessageRow(), &view));
        QLabel* label = view.compatibilityMessage();
        QCOMPARE(label->text(), QString::fromStdString(message));
        // With the default automatic format Qt could take the tags of process 43's error for rich
        // text and draw a bold x. Plain text shows them as the characters they are.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Every line has room: the label is as tall as its wrapped text needs.
        const int lines =
            label->heightForWidth(label->width()) / label->fontMetrics().lineSpacing();
        // Guards the height check that follows: the measured height has to cover at least the
        // message's three lines, or a label that measured itself as a single line would pass.
        QVERIFY(lines >= 3);
        // Retried while events run, because the row gets its final height from a layout pass that
        // may come after the text is set.
        QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    void localTimeInTheApplicationsZone() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        QVERIFY(world.model->setTimeZone("America/New_York", id).ok());
        ApplicationDetailView view(*world.adapter, id);
        // Set before the view is shown, so that the first drawing already uses the fixed moment.
        view.setClock([] { return kMoment; });
        view.show();
        QCOMPARE(view.timeLabel()->text(), QString("21:02:03"));
        // Four hours behind 01:02:03 UTC on 1 July is the evening before, so the date has to be
        // worked out in the application's zone: Monday 30 June, with the zone's summer name.
        QCOMPARE(view.dateLabel()->text(), QString("2025年6月30日 星期一 · 北美东部夏令时间"));
        QCOMPARE(view.zoneIdentifierLabel()->text(), QString("America/New_York"));
        // Compared up to the minus sign (U+2212, not a hyphen), since the hours after it are 4 or
        // 5 depending on daylight saving time.
        QVERIFY(view.zoneNameLabel()->text().startsWith("北美东部时间 · UTC\u2212"));
    }

    void clockTicksEverySecondWhileShown() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        ApplicationDetailView view(*world.adapter, id);
        auto moment = kMoment;
        // The clock reads the variable by reference, so adding a second to it below moves the
        // view's time without setting the clock again.
        view.setClock([&moment] { return moment; });
        view.show();
        // No zone was chosen for this application; 09:02:03 is the moment in Asia/Shanghai, the
        // one it starts with.
        QCOMPARE(view.timeLabel()->text(), QString("09:02:03"));
        moment += seconds(1);
        // Nothing calls tick() here: the view's own timer has to bring the new second within the
        // three seconds allowed.
        QTRY_COMPARE_WITH_TIMEOUT(view.timeLabel()->text(), QString("09:02:04"), 3000);

        // A tick repaints the time alone: nothing around it is laid out again.
        struct LayoutRequests : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                // The comparison adds 1 for a layout request and 0 for other events. Returning
                // false lets each event go on to its receiver, so counting changes nothing.
                count += event->type() == QEvent::LayoutRequest;
                return false;
            }
        } requests;
        // Layout work still queued from showing the view and from the last second is done first;
        // otherwise it would be counted against the tick.
        QCoreApplication::processEvents();
        qApp->installEventFilter(&requests);
        moment += seconds(1);
        // Called directly, so that the count covers a tick for certain and does not hang on when
        // the timer fires.
        view.tick();
        QCoreApplication::processEvents();
        // Taken off before the comparisons, since a failing one leaves the slot at once.
        qApp->removeEventFilter(&requests);
        QCOMPARE(view.timeLabel()->text(), QString("09:02:05"));
        QCOMPARE(requests.count, 0);
        view.hide();
        // The clock function now gives 09:02:06. The pause is longer than the one second between
        // ticks, so a hidden view that still followed its clock would no longer show 05.
        moment += seconds(1);
        // A pause, not a wait: it shows that a hidden view lets a tick of its clock go by.
        QTest::qWait(1300);
        QCOMPARE(view.timeLabel()->text(), QString("09:02:05"));
    }

    void aClockDrawsAgainOnlyTheDigitsThatChanged() {
        TabularDigitsLabel label;
        label.setFont(textFont(TextStyle::body, QFont::Medium, 32));
        label.setFixedText("09:02:58");
        label.show();
        // A window gets paint events once it is exposed; without the wait the filter could see
        // none.
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        struct Painted : QObject {
            QRegion region;
            bool eventFilter(QObject*, QEvent* event) override {
                // The regions are united because one change of text may be painted in several
                // events. The type is tested before the cast, which is valid for paint events
                // alone.
                if (event->type() == QEvent::Paint)
                    region |= static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } painted;
        label.installEventFilter(&painted);
        // Sets a text and returns the rectangle around all that was painted for it. The region is
        // emptied first and the events processed after, so the result covers this change alone.
        // Each call is measured against the text the previous call left, so the order of the calls
        // matters.
        const auto drawnFor = [&](const QString& text) {
            painted.region = {};
            label.setFixedText(text);
            QCoreApplication::processEvents();
            return painted.region.boundingRect();
        };
        const QRect whole = label.contentsRect();
        // The next second: the last digit's cell alone, at the right end.
        const QRect second = drawnFor("09:02:59");
        QCOMPARE(second.right(), whole.right());
        // One cell of eight has changed (58 to 59), about an eighth of the width and well under
        // the quarter allowed.
        QVERIFY(second.width() < whole.width() / 4);
        QCOMPARE(label.text(), QString("09:02:59"));
        // A new minute: from its last digit to the end (the colon between them within), not the
        // hours.
        const QRect minute = drawnFor("09:03:00");
        QCOMPARE(minute.right(), whole.right());
        // From 09:02:59 to 09:03:00 three digits change, and the rectangle around them spans the
        // last four of eight characters: about half the width, more than one cell and less than
        // two thirds.
        QVERIFY(minute.width() > second.width() && minute.width() < whole.width() * 2 / 3);
        // Another shape is measured and drawn again whole.
        const QRect reshaped = drawnFor("9:03:00");
        // The label's rectangle is read again instead of using `whole`, since a text of seven
        // characters is measured anew and may change it.
        QCOMPARE(reshaped.width(), label.contentsRect().width());
    }

    void choosingAZoneInThePicker() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        ApplicationDetailView view(*world.adapter, id);
        view.show();
        QVERIFY(!view.showingTimeZonePicker());
        QTest::mouseClick(view.zoneButton(), Qt::LeftButton);
        QVERIFY(view.showingTimeZonePicker());
        TimeZonePickerView* picker = view.timeZonePicker();
        QCOMPARE(picker->windowTitle(), QString("选择时区"));
        QCOMPARE(picker->size(), QSize(620, 580));
        QCOMPARE(picker->searchField()->placeholderText(), QString("搜索北京、Shanghai 或 UTC+08"));

        QTest::keyClicks(picker->searchField(), "tokyo");
        // The whole list is compared, not just searched: Tokyo has to be the one row left, so that
        // Return has a single zone to choose.
        QCOMPARE(picker->shownIdentifiers(), std::vector<std::string>{"Asia/Tokyo"});
        // Return goes to the search field, where the user has been typing; the list needs no focus
        // or click.
        QTest::keyClick(picker->searchField(), Qt::Key_Return);
        world.settle();
        QCOMPARE(world.application(id).timeZoneIdentifier, std::string("Asia/Tokyo"));
        QVERIFY(!view.showingTimeZonePicker());
        QCOMPARE(view.zoneIdentifierLabel()->text(), QString("Asia/Tokyo"));
        // Japan has no daylight saving time, so the offset can be compared in full all year round.
        QCOMPARE(view.zoneNameLabel()->text(), QString("日本标准时间 · UTC+09:00"));
    }

    // The configured zone chosen again is saved again; the view looks the same.
    void choosingTheConfiguredZoneSavesAgain() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        const auto configuration = world.folder / "Meridel/configuration.json";
        ApplicationDetailView view(*world.adapter, id);
        view.show();
        // The file is deleted once the application is set up and the view is shown. That it exists
        // again at the end proves a save, which its content alone could not, the zone being the
        // same before and after.
        std::filesystem::remove(configuration);
        view.showTimeZonePicker();
        TimeZonePickerView* picker = view.timeZonePicker();
        const auto shownZones = picker->shownIdentifiers();
        const auto row = std::find(shownZones.begin(), shownZones.end(), "Asia/Shanghai");
        QVERIFY(row != shownZones.end());
        // The place of a zone among the shown identifiers is also its row in the list's model. The
        // check above comes first, since an end iterator would give a row past the last.
        const QModelIndex index = picker->list()->model()->index(int(row - shownZones.begin()), 0);
        // visualRect() is in the viewport's coordinates, so the click is sent to the viewport and
        // not to the list around it.
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                          picker->list()->visualRect(index).center());
        world.settle();
        QVERIFY(!view.showingTimeZonePicker());
        QVERIFY(std::filesystem::exists(configuration));
        QVERIFY(fileText(configuration).find("Asia/Shanghai") != std::string::npos);
        QCOMPARE(view.zoneIdentifierLabel()->text(), QString("Asia/Shanghai"));
    }

    void pickerRowsAndCancel() {
        std::vector<std::string> chosen;
        // The picker stands alone here, with no model behind it: its callback just records what it
        // is given, so an empty `chosen` means that nothing was picked.
        TimeZonePickerView picker(
            "Asia/Tokyo", [&](const std::string& identifier) { chosen.push_back(identifier); });
        picker.show();
        const auto all = picker.shownIdentifiers();
        QVERIFY(all.size() > 300);
        // Shanghai leads the list although Tokyo is the configured zone, so the order does not
        // follow the choice.
        QCOMPARE(all.front(), std::string("Asia/Shanghai"));
        QVERIFY(!picker.emptyState()->isVisible());
        // The check mark is on the configured zone only.
        auto* rows = picker.list()->model();
        int checked = 0;
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row, 0).data(Qt::UserRole + 3).toBool()) {
                ++checked;
                QCOMPARE(rows->index(row, 0).data(Qt::UserRole + 1).toString(),
                         QString("Asia/Tokyo"));
            }
        // The loop compares just the rows it finds checked and would pass with none; the count
        // makes sure there is exactly one.
        QCOMPARE(checked, 1);

        // The ways to find a zone: a Chinese city name, a city in capitals, a UTC offset, and a
        // name with an accent that the identifier lacks. Blanks alone count as no search. A null
        // `expected` means there is no row to look for.
        const struct {
            const char* query;
            const char* expected; // in the result
            bool empty;
        } cases[] = {
            {"   ", "UTC", false},
            {"北京", "Asia/Shanghai", false},
            {"BEIJING", "Asia/Shanghai", false},
            {"utc+05:45", "Asia/Kathmandu", false},
            {"são", "America/Sao_Paulo", false},
            {"奥克兰", "Pacific/Auckland", false},
            {"悉尼", "Australia/Sydney", false},
            {"加德满都", "Asia/Kathmandu", false},
            {"xyz", nullptr, true},
        };
        for (const auto& c : cases) {
            picker.searchField()->setText(QString::fromUtf8(c.query));
            // Read right after the text is set, with no events run between: the list filters while
            // the text changes.
            const auto shownZones = picker.shownIdentifiers();
            QCOMPARE(picker.emptyState()->isVisible(), c.empty);
            QCOMPARE(shownZones.empty(), c.empty);
            if (c.expected)
                QVERIFY2(contains(shownZones, c.expected), c.query);
        }
        picker.searchField()->setText("   ");
        // After "xyz" emptied the list, a blank search has to bring back every zone in the same
        // order as at first.
        QCOMPARE(picker.shownIdentifiers(), all);

        QTest::mouseClick(picker.cancelButton(), Qt::LeftButton);
        // Covers the searches above as well: neither typing nor cancelling may report a zone.
        QVERIFY(chosen.empty());
        QCOMPARE(picker.result(), int(QDialog::Rejected));
        QVERIFY(!picker.isVisible());
    }

    void removeConfirmation() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        // A second application, so that the removal can be seen to take one and leave the other.
        world.add("Mail", "com.example.mail");
        const auto configuration = world.folder / "Meridel/configuration.json";
        ApplicationDetailView view(*world.adapter, id);
        view.show();

        QTest::mouseClick(view.removeButton(), Qt::LeftButton);
        QVERIFY(view.showingRemoveConfirmation());
        QMessageBox* box = view.removeConfirmation();
        QCOMPARE(box->text(), QString("移除 Notes？"));
        QCOMPARE(
            box->informativeText(),
            QString(
                "仅删除时区配置，不会卸载应用。若应用正在运行，本次进程会保持原时区直到退出。"));
        // Taken with the question open, so that cancelling can be compared byte for byte: not even
        // an equivalent rewrite in another form would pass.
        const std::string before = fileText(configuration);
        QTest::mouseClick(box->findChild<QPushButton*>("cancelRemove"), Qt::LeftButton);
        world.settle();
        QVERIFY(!view.showingRemoveConfirmation());
        QCOMPARE(world.model->applications().size(), std::size_t(2));
        QCOMPARE(fileText(configuration), before);

        view.showRemoveConfirmation();
        // The box is asked for again rather than reusing the pointer from the first round, which
        // belongs to a confirmation already closed.
        QTest::mouseClick(view.removeConfirmation()->findChild<QPushButton*>("confirmRemove"),
                          Qt::LeftButton);
        world.settle();
        QVERIFY(!view.showingRemoveConfirmation());
        QCOMPARE(world.model->applications().size(), std::size_t(1));
        QVERIFY(fileText(configuration).find("Notes") == std::string::npos);
        // Drawn for an id that no longer exists, the view shows nothing.
        QVERIFY(!view.content()->isVisible());
    }

    // Each selection gets a fresh detail: a picker left open belongs to the old one.
    void newSelectionStartsWithoutSheets() {
        UiWorld world;
        const Uuid notes = world.add("Notes", "com.example.notes");
        const Uuid mail = world.add("Mail", "com.example.mail");
        // Selected before the window is made, so that it opens with the detail of Notes and not
        // with nothing chosen.
        world.model->setSelectedApplicationID(notes);
        world.settle();
        ContentView window(*world.adapter);
        window.show();
        QCOMPARE(window.currentDetail(), static_cast<QWidget*>(window.detailView()));
        QCOMPARE(window.detailView()->applicationID(), notes);
        window.detailView()->showTimeZonePicker();
        QVERIFY(window.detailView()->showingTimeZonePicker());

        world.model->setSelectedApplicationID(mail);
        world.settle();
        // detailView() is called anew after the selection changes; a pointer kept from before
        // could belong to the old detail.
        QCOMPARE(window.detailView()->applicationID(), mail);
        QVERIFY(!window.detailView()->showingTimeZonePicker());
        QCOMPARE(window.detailView()->nameLabel()->text(), QString("Mail"));
    }

    void layoutWidths() {
        UiWorld world;
        const Uuid id = world.add("Notes", "com.example.notes");
        ApplicationDetailView view(*world.adapter, id);
        view.resize(1400, 800);
        view.show();
        // The resize takes effect through layout events; they are processed before anything is
        // measured.
        QApplication::processEvents();
        QCOMPARE(view.content()->width(), 780);
        const int left = view.content()->mapTo(&view, QPoint(0, 0)).x();
        // The content stops at 780 and sits in the middle: in a viewport 1400 wide it starts at
        // (1400 - 780) / 2 = 310. One pixel either way allows for halving an odd remainder.
        QVERIFY(std::abs(left - (view.viewport()->width() - 780) / 2) <= 1);
        view.resize(600, 800);
        QApplication::processEvents();
        // 600 is below the 780 limit, so here the content has to shrink with the viewport instead
        // of being cut at the side.
        QVERIFY(view.content()->width() <= view.viewport()->width());
        QCOMPARE(view.pathText()->toPlainText(),
                 QString::fromStdString(world.application(id).bundlePath));
    }
};

// Supplies main(): an application object, then each private slot in turn. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(DetailTests)
#include "DetailTests.moc"
