// Adding applications: the installed-application picker over a throwaway XDG tree, "从文件添加…"
// and drops, and the texts that speak of the user's desktop; offscreen.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>
#include <fstream>

#include "UiWorld.h"
#include "entries/DesktopEntry.h"
#include "tray/MenuBarView.h"
#include "widgets/ApplicationIcon.h"
#include "window/ApplicationDetailView.h"
#include "window/ApplicationPicker.h"
#include "window/ContentView.h"
#include "window/InstalledApplicationModel.h"
#include "window/WelcomeView.h"

using meridel::testing::readDesktopEntryAsThePlatformDoes;
using meridel::testing::UiWorld;
using namespace meridel::ui;
namespace fs = std::filesystem;
namespace platform = meridel::linux_platform;

namespace {

// The identifier of Meridel's bundle and of its desktop entry, as the model is given it.
constexpr const char* kOwnIdentifier = "com.meridel.Meridel";

// A model, a throwaway XDG tree of installed applications and Meridel's data folder.
struct PickerWorld : UiWorld {
    // Five applications of this tree are visible: Café Timer, Clock, Editor, Paint and Probe.
    // Several tests compare the picker's rows with exactly that list, so an entry added here
    // changes their expected values too.
    PickerWorld() {
        workspace.setDesktopEntryReader(readDesktopEntryAsThePlatformDoes);
        // The generic name and the keywords hold words that the name lacks, so a search for "text
        // edit" can find this entry only through its generic name.
        entry("user/applications/org.example.Editor.desktop",
              "Name=Editor\nGenericName=Text Editor\nKeywords=notes;write;\n");
        entry("system/applications/org.example.Clock.desktop",
              "Name=Clock\nGenericName=World Clock\nKeywords=Zeitzone;time;\n");
        entry("system/applications/org.example.Cafe.desktop", "Name=Café Timer\n");
        // These two entries are kept out by different keys, one each, so losing either check shows
        // up as an extra row in the expected lists.
        entry("system/applications/org.example.Hidden.desktop", "Name=Hidden\nHidden=true\n");
        entry("system/applications/org.example.Helper.desktop", "Name=Helper\nNoDisplay=true\n");
        entry("flatpak/applications/org.example.Paint.desktop",
              "Name=Paint\nX-Flatpak=org.example.Paint\n");
        bundle("Probe", "com.meridel.probe");
    }

    // Writes a desktop entry below the xdg folder and returns its path, ready to be added or
    // chosen. The keys come last, after the fixed header, so they may open a further group, as
    // Meridel's own entry does with its action. The default program exists on any Linux system; a
    // test that needs the program to disappear passes its own.
    fs::path entry(const std::string& relative, const std::string& keys,
                   const std::string& program = "/bin/sh") {
        // The program goes into Exec without quotes, where a space separates arguments, so a path
        // given here must hold no spaces.
        return folder.write("xdg/" + relative,
                            "[Desktop Entry]\nType=Application\nExec=" + program + "\n" + keys);
    }

    // Each folder set here lies in the throwaway tree, which keeps the applications of the machine
    // running the tests out of the expected lists.
    platform::InstalledApplicationFolders folders() const {
        platform::InstalledApplicationFolders result;
        result.userData = folder / "xdg/user";
        result.systemData = {folder / "xdg/system"};
        result.flatpakData = {folder / "xdg/flatpak"};
        result.bundleFolders = {folder / "Applications"};
        // With this identifier the picker can tell Meridel's own bundle and entries from the
        // others; the test that writes them expects no row for them.
        result.ownIdentifier = kOwnIdentifier;
        return result;
    }

    // An opened picker with its applications read.
    std::unique_ptr<ApplicationPickerDialog> picker() {
        // The dialog works on the world's model, so a test declares the world first and the dialog
        // after it: locals are destroyed in reverse, and the dialog goes before its model. Entries
        // have to be written before this call to be among the rows.
        auto dialog = std::make_unique<ApplicationPickerDialog>(*model, folders());
        dialog->show();
        // Reading may already be over when show() returns. The signal would then have been sent
        // before the spy existed, and waiting for it would use up the full ten seconds.
        if (!dialog->isLoaded()) {
            QSignalSpy loaded(dialog.get(), &ApplicationPickerDialog::applicationsLoaded);
            loaded.wait(10000);
        }
        return dialog;
    }

    // Names come in the model's own order, so comparing the result checks order and number as well
    // as the names. An empty vector means that nothing was added.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& application : model->applications())
            result.push_back(application.displayName);
        return result;
    }

    // Entries that Meridel writes for plain executables are looked for below this folder, in
    // Meridel/entries. As a member of the derived struct it is built after the UiWorld base and
    // destroyed before it.
    meridel::testing::DataHome data;
};

// Reads the model behind the list from top to bottom. Typing in the search field narrows that same
// model, so the result is what remains after the search.
QStringList rowNames(const ApplicationPickerDialog& dialog) {
    QStringList names;
    auto* model = dialog.list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// Adds rows to the selection without clearing it, so several names accumulate. A name without a
// row is passed over silently, which is why a caller checks the size of chosen() afterwards.
void select(ApplicationPickerDialog& dialog, const QStringList& names) {
    auto* model = dialog.list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (names.contains(model->index(row, 0).data().toString()))
            dialog.list()->selectionModel()->select(model->index(row, 0),
                                                    QItemSelectionModel::Select);
}

// Creates a small script, with its parent folders, and returns the path so that the call can stand
// inside another expression.
fs::path executable(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the permissions change.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    // A newly written file has no execute permission; without this step it would count as a plain
    // file and not as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Every text a person can read on a widget and its children, menus and tooltips included.
QStringList textsOf(QWidget* widget) {
    // The result may hold empty strings and duplicates, since each widget contributes its tooltip
    // even when it has none. Callers therefore ask whether a text is contained and do not compare
    // the whole list. Visibility plays no part.
    QStringList texts;
    const auto add = [&](QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        texts << w->toolTip();
        // The entries of a menu are actions and not child widgets, so a QMenu passed in gives its
        // texts through this loop.
        for (QAction* action : w->actions())
            texts << action->text() << action->toolTip();
    };
    // findChildren searches all depths but leaves out the widget it is called on, so that one is
    // added by hand.
    add(widget);
    for (QWidget* child : widget->findChildren<QWidget*>())
        add(child);
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds a PickerWorld of its own, so none depends on what
// another one added or on their order.
class PickerTests : public QObject {
    Q_OBJECT

private slots:
    void listsTheInstalledApplicationsWithTheManagedOnesMarked() {
        PickerWorld world;
        // The bundle becomes managed before the picker opens, since its row is expected to be
        // marked from the start.
        world.add("Probe", "com.meridel.probe");
        auto dialog = world.picker();
        QCOMPARE(dialog->windowTitle(), QString("选择要单独设置时区的应用"));
        QCOMPARE(dialog->confirmButton()->text(), QString("添加"));
        // filter() keeps texts that contain the sentence, so it may also be part of a longer
        // label.
        QVERIFY(!textsOf(dialog.get())
                     .filter("目标应用需要从Meridel启动，时区配置才会生效。")
                     .isEmpty());
        // Sorted by name; hidden and NoDisplay entries left out.
        QCOMPARE(rowNames(*dialog),
                 (QStringList{"Café Timer", "Clock", "Editor", "Paint", "Probe"}));
        // The row numbers below rest on the sorted order just checked: row 0 is Café Timer and row
        // 4 is Probe, the managed one.
        auto* model = dialog->list()->model();
        const struct {
            int row;
            QString source;
            QString generic;
            bool managed;
        } rows[] = {
            {0, "系统", "", false},
            {1, "系统", "World Clock", false},
            {2, "用户", "Text Editor", false},
            {3, "Flatpak", "", false},
            {4, ".app", "", true},
        };
        for (const auto& row : rows) {
            const QModelIndex index = model->index(row.row, 0);
            QCOMPARE(index.data(InstalledApplicationModel::SourceRole).toString(), row.source);
            QCOMPARE(index.data(InstalledApplicationModel::GenericNameRole).toString(),
                     row.generic);
            QCOMPARE(index.data(InstalledApplicationModel::ManagedRole).toBool(), row.managed);
            // A managed application stays in the list but cannot be selected, which is what keeps
            // it from being added a second time.
            QCOMPARE(bool(model->flags(index) & Qt::ItemIsSelectable), !row.managed);
        }
        // Selecting everything leaves the managed one out; nothing chosen twice.
        dialog->list()->selectAll();
        // Five rows less the managed Probe leave four.
        QCOMPARE(dialog->chosen().size(), std::size_t(4));
        for (const auto& path : dialog->chosen())
            QVERIFY(path.filename() != "Probe.app");
        // Each row's icon arrives, the placeholder where an entry has none.
        for (int row = 0; row < model->rowCount(); ++row)
            QTRY_VERIFY(!model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    }

    // Most queries are meant to match through one particular field. "zeitzone", for instance,
    // occurs only in Clock's keywords, and "meridel.probe" only in the bundle's identifier.
    void searchNarrowsTheRows_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything")
            << "" << QStringList{"Café Timer", "Clock", "Editor", "Paint", "Probe"};
        QTest::newRow("name, any case") << "CLOCK" << QStringList{"Clock"};
        QTest::newRow("without accents") << "cafe" << QStringList{"Café Timer"};
        QTest::newRow("generic name") << "text edit" << QStringList{"Editor"};
        QTest::newRow("keyword") << "zeitzone" << QStringList{"Clock"};
        QTest::newRow("identifier") << "example.paint" << QStringList{"Paint"};
        QTest::newRow("bundle identifier") << "meridel.probe" << QStringList{"Probe"};
        // Probe is absent here because its identifier begins with com.meridel and not with
        // org.example.
        QTest::newRow("shared by several")
            << "org.example" << QStringList{"Café Timer", "Clock", "Editor", "Paint"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void searchNarrowsTheRows() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        PickerWorld world;
        auto dialog = world.picker();
        // The query arrives key by key, and the rows are compared straight afterwards without
        // waiting, so the filter has to take effect at once. An empty query sends no key and
        // leaves all five rows.
        QTest::keyClicks(dialog->searchField(), query);
        QCOMPARE(rowNames(*dialog), expected);
        // With no match the list itself is hidden. isVisible() is true only inside a shown window,
        // so this check also relies on picker() having shown the dialog.
        QCOMPARE(dialog->list()->isVisible(), !expected.isEmpty());
        // The first match is selected as one types, so Return adds it.
        QCOMPARE(dialog->confirmButton()->isEnabled(), !expected.isEmpty() && !query.isEmpty());
    }

    void theArrowsMoveAndReturnAddsFromTheSearchField() {
        PickerWorld world;
        auto dialog = world.picker();
        // This leaves Café Timer, Clock, Editor and Paint, with the first one selected. Down then
        // moves to Clock and Return accepts it, while all the keys go to the search field, which
        // never gives up the focus for them.
        QTest::keyClicks(dialog->searchField(), "org.example");
        QTest::keyClick(dialog->searchField(), Qt::Key_Down);
        QTest::keyClick(dialog->searchField(), Qt::Key_Return);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->chosen().size(), std::size_t(1));
        // The choice can still be read after the dialog has been accepted; the callers that add
        // applications depend on that.
        QCOMPARE(dialog->chosen()[0].filename().string(), std::string("org.example.Clock.desktop"));
    }

    void severalAreAddedAtOnceAndABrokenOneGivesOneAlert() {
        PickerWorld world;
        // The program has to exist while the picker reads the entries and is removed only after
        // the selection, so that the failure occurs on adding.
        const fs::path program = executable(world.folder / "bin/vanishing");
        world.entry("system/applications/org.example.Vanishing.desktop", "Name=Vanishing\n",
                    program.string());
        auto dialog = world.picker();
        select(*dialog, {"Clock", "Vanishing", "Paint"});
        // Confirms that all three names had a row, because select() passes over missing ones.
        QCOMPARE(dialog->chosen().size(), std::size_t(3));
        // Uninstalled while the picker was open: its entry now names a program that is gone.
        fs::remove(program);
        QStringList alerts;
        // The callback collects the texts where a message box would otherwise wait for a click.
        // One broken application out of three costs one alert, and the other two are still added.
        ApplicationPicker::addChosen(*world.model, dialog->chosen(), nullptr,
                                     [&](QWidget*, const QString& text) { alerts << text; });
        QCOMPARE(world.names(), (std::vector<std::string>{"Clock", "Paint"}));
        QCOMPARE(alerts, QStringList{"找不到这个应用，可能已被移动或删除。"});
        // Open again, the added ones are marked.
        auto again = world.picker();
        // Each boolean counts as 0 or 1 in the sum, so the total is the number of managed rows:
        // Clock and Paint, without the application that failed.
        int marked = 0;
        for (int row = 0; row < again->list()->model()->rowCount(); ++row)
            marked += again->list()
                          ->model()
                          ->index(row, 0)
                          .data(InstalledApplicationModel::ManagedRole)
                          .toBool();
        QCOMPARE(marked, 2);
    }

    // The kinds a file can be, whether chosen through "从文件添加…" or dropped on the window.
    void aFileChosenOrDroppedIsAdded_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("expectedName"); // empty: refused with the alert below
        QTest::addColumn<QString>("expectedAlert");
        // Six kinds in two ways give twelve rows, with the same name or alert expected whichever
        // way the file arrives.
        for (const bool dropped : {false, true}) {
            const char* way = dropped ? "dropped" : "from file";
            QTest::addRow("%s: entry", way) << "entry" << dropped << "Clock"
                                            << "";
            QTest::addRow("%s: bundle", way) << "bundle" << dropped << "Probe"
                                             << "";
            // A file from within a bundle stands for the bundle around it, so the name is Probe
            // and not that of the file.
            QTest::addRow("%s: a file inside a bundle", way)
                << "inside bundle" << dropped << "Probe"
                << "";
            QTest::addRow("%s: executable", way) << "executable" << dropped << "My Tool"
                                                 << "";
            // Only the AppImage suffix is dropped from Viewer-1.2.AppImage; the dot within the
            // version remains part of the name.
            QTest::addRow("%s: AppImage", way) << "appimage" << dropped << "Viewer-1.2"
                                               << "";
            QTest::addRow("%s: plain file", way)
                << "plain" << dropped << ""
                << "请选择一个有效的应用（桌面启动项、AppImage 或 .app）。";
        }
    }

    void aFileChosenOrDroppedIsAdded() {
        QFETCH(QString, kind);
        QFETCH(bool, dropped);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedAlert);
        PickerWorld world;
        // All the files are created for every row, whatever its kind. A kind missing from this map
        // makes at() throw.
        const std::map<QString, fs::path> files = {
            {"entry", world.folder / "xdg/system/applications/org.example.Clock.desktop"},
            {"bundle", world.folder / "Applications/Probe.app"},
            {"inside bundle", world.folder / "Applications/Probe.app/Contents/Info.plist"},
            {"executable", executable(world.folder / "bin/My Tool")},
            {"appimage", executable(world.folder / "bin/Viewer-1.2.AppImage")},
            {"plain", world.folder.write("notes.txt", "text")},
        };
        const fs::path file = files.at(kind);

        QStringList alerts;
        const auto alert = [&](QWidget*, const QString& text) { alerts << text; };
        if (dropped) {
            ContentView window(*world.adapter);
            QMimeData data;
            // Text and a folder that is not an application come first: the first usable file
            // counts.
            data.setUrls({QUrl("https://example.org/"),
                          QUrl::fromLocalFile(QString::fromStdString(world.folder.path().string())),
                          QUrl::fromLocalFile(QString::fromStdString(file.string()))});
            // Picks one path out of everything dropped. The web address is no local file, and the
            // folder gives way to a usable file further on, so for all kinds but "plain" the last
            // URL wins.
            const auto chosen = ContentView::droppedBundle(data);
            QVERIFY(chosen);
            if (kind != "plain")
                QCOMPARE(chosen->toStdString(), file.string());
            // A drop needs no picker but passes through the same addChosen() as a choice made
            // there, so both ways share their checks and alerts.
            ApplicationPicker::addChosen(*world.model, {chosen->toStdString()}, nullptr, alert);
            if (kind == "plain") {
                // Nothing usable: the first file is taken, and refused.
                QCOMPARE(chosen->toStdString(), world.folder.path().string());
            }
        } else {
            auto dialog = world.picker();
            // Stands in for the real file dialog, which would block the test. It captures the file
            // by reference, which holds because the file outlives the dialog.
            dialog->setFileChooser([&](QWidget*) { return QString::fromStdString(file.string()); });
            // Choosing a file accepts the picker immediately, with no need for the add button, as
            // the result checked next shows.
            dialog->fileButton()->click();
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            ApplicationPicker::addChosen(*world.model, dialog->chosen(), nullptr, alert);
        }
        if (expectedName.isEmpty()) {
            QCOMPARE(world.names(), std::vector<std::string>{});
            QCOMPARE(alerts, QStringList{expectedAlert});
            return;
        }
        QCOMPARE(alerts, QStringList{});
        QCOMPARE(world.names(), std::vector<std::string>{expectedName.toStdString()});
        // The comparison above has established that there is exactly one application, so index 0
        // exists. For an executable this field holds the path of a desktop entry, despite its
        // name.
        const std::string path = world.model->applications()[0].bundlePath;
        if (kind == "executable" || kind == "appimage") {
            // Managed through an entry of Meridel's own, outside the menus, that runs the file.
            const fs::path entries = world.data.data / "Meridel/entries";
            QCOMPARE(fs::path(path).parent_path(), entries);
            const auto read = platform::readDesktopEntry(path, {});
            QVERIFY(read);
            QVERIFY(read.value().noDisplay);
            // The Exec value is the quoted path and nothing more. Dropping one character at each
            // end of "/tmp/bin/My Tool", quotes included, leaves /tmp/bin/My Tool, which must lead
            // back to the very file that was chosen.
            QCOMPARE(platform::findProgram(
                         read.value().exec.substr(1, read.value().exec.size() - 2), {}),
                     std::optional<fs::path>(file));
        }
    }

    // Meridel's own entry, as the package installs it and as scripts/install writes it for the
    // user (running the command line beside the program), and its own bundle.
    void meridelItselfIsNotOfferedAndIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the package's entry") << "system entry";
        QTest::newRow("the user's entry") << "user entry";
        QTest::newRow("the bundle") << "bundle";
    }

    void meridelItselfIsNotOfferedAndIsRefused() {
        QFETCH(QString, kind);
        PickerWorld world;
        const fs::path bundle = world.bundle("Meridel", kOwnIdentifier);
        // The command lies inside the bundle, and both kinds of entry run it, so entry and bundle
        // belong to the same program.
        const fs::path command = executable(bundle / "Contents/MacOS/meridel");
        // The blank line ends the main group's keys and a second group follows, with an Exec of
        // its own that runs the same command with an argument.
        const std::string keys = "Name=Meridel\nActions=open-window;\n\n"
                                 "[Desktop Action open-window]\nName=Open Window\nExec=" +
                                 command.string() + " open\n";
        // The bundle exists for all three kinds, so in the two entry cases the picker has to leave
        // out both the entry and the bundle.
        fs::path file = bundle;
        if (kind == "system entry")
            file = world.entry("system/applications/com.meridel.Meridel.desktop", keys,
                               command.string());
        if (kind == "user entry")
            file = world.entry("user/applications/com.meridel.Meridel.desktop", keys,
                               command.string());

        auto dialog = world.picker();
        QCOMPARE(rowNames(*dialog),
                 (QStringList{"Café Timer", "Clock", "Editor", "Paint", "Probe"}));
        // Probe matches through com.meridel.probe. Meridel's own bundle or entry would match this
        // query as well if it were listed.
        QTest::keyClicks(dialog->searchField(), "meridel");
        QCOMPARE(rowNames(*dialog), QStringList{"Probe"});

        QStringList alerts;
        // A file chosen directly bypasses the list, so leaving Meridel out of the rows is not
        // enough and adding has to refuse it too.
        dialog->setFileChooser([&](QWidget*) { return QString::fromStdString(file.string()); });
        dialog->fileButton()->click();
        // The picker passes the file on unchanged; the refusal comes from addChosen().
        QCOMPARE(dialog->chosen(), std::vector<fs::path>{file});
        ApplicationPicker::addChosen(*world.model, dialog->chosen(), nullptr,
                                     [&](QWidget*, const QString& text) { alerts << text; });
        QCOMPARE(alerts, QStringList{"Meridel不能把自己添加为受管应用。"});
        QCOMPARE(world.names(), std::vector<std::string>{});
    }

    // A bundle whose Info.plist nests 200,000 arrays: the picker lists the other applications
    // and draws their icons, and the bundle chosen as a file is refused with the usual alert.
    void aBundleNoReaderCanFollowIsLeftOutAndRefused() {
        PickerWorld world;
        // The bundle is placed in the folder that the picker scans, so opening the picker already
        // meets the deep nesting, before the file is chosen directly.
        const auto deep = meridel::testing::BundleBuilder(world.folder / "Applications/Deep.app")
                              .infoPlistBytes(meridel::testing::deeplyNestedInfoPlist(
                                  "com.example.deep", 200'000))
                              .build();
        auto dialog = world.picker();
        QCOMPARE(rowNames(*dialog),
                 (QStringList{"Café Timer", "Clock", "Editor", "Paint", "Probe"}));
        auto* model = dialog->list()->model();
        // Icons arrive after the rows, so each one is polled for instead of being checked once.
        for (int row = 0; row < model->rowCount(); ++row)
            QTRY_VERIFY(!model->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QStringList alerts;
        ApplicationPicker::addChosen(*world.model, {deep}, nullptr,
                                     [&](QWidget*, const QString& text) { alerts << text; });
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(world.names(), std::vector<std::string>{});
    }

    void aCancelledFileDialogKeepsThePickerOpen() {
        PickerWorld world;
        auto dialog = world.picker();
        // An empty optional stands for a cancelled dialog; a path in its place would accept the
        // picker.
        dialog->setFileChooser([](QWidget*) { return std::nullopt; });
        dialog->fileButton()->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->chosen().size(), std::size_t(0));
    }

    // Icons of every kind an application may give, and the placeholder where it gives none.
    void iconsOfBundlesAndEntries() {
        PickerWorld world;
        // A single colour survives scaling from 64 to 32 pixels, so one pixel is enough later to
        // recognise the icon.
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // Builds a bundle whose Info.plist names the icon file, and returns where that file
        // belongs without creating it. The Resources folder is made here because neither
        // QImage::save nor ofstream creates folders.
        const auto bundleWithIcon = [&](const std::string& name, const std::string& file) {
            const fs::path bundle = world.bundle(name, "com.example." + name);
            fs::create_directories(bundle / "Contents/Resources");
            meridel::testing::BundleBuilder(bundle)
                .identifier("com.example." + name)
                .info("CFBundleIconFile", file)
                .build();
            return bundle / "Contents/Resources" / file;
        };
        QVERIFY(red.save(QString::fromStdString(bundleWithIcon("Png", "icon.png").string())));
        // save() returns false if Qt has no plug-in that writes icns, and the test then fails here
        // and not at the drawing.
        QVERIFY(
            red.save(QString::fromStdString(bundleWithIcon("Icns", "icon.icns").string()), "icns"));
        std::ofstream(bundleWithIcon("Svg", "icon.svg"))
            << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
               "<rect width='64' height='64' fill='#ff0000'/></svg>";
        // The returned path is left unused, so the bundle names an icon that does not exist and
        // the placeholder is expected.
        bundleWithIcon("Missing", "none.png");
        // The entry gives this icon as an absolute path, whereas the next one gives a bare name to
        // be looked up.
        const fs::path pixmap = world.folder / "pixmaps/tool.png";
        fs::create_directories(pixmap.parent_path());
        QVERIFY(red.save(QString::fromStdString(pixmap.string())));
        const fs::path entry = world.entry("system/applications/tool.desktop",
                                           "Name=Tool\nIcon=" + pixmap.string() + "\n");
        const fs::path unknown = world.entry("system/applications/unknown.desktop",
                                             "Name=Unknown\nIcon=no-such-icon-anywhere\n");
        const struct {
            fs::path application;
            bool drawn; // false: the placeholder
        } cases[] = {
            {world.folder / "Applications/Png.app", true},
            {world.folder / "Applications/Icns.app", true},
            {world.folder / "Applications/Svg.app", true},
            {world.folder / "Applications/Missing.app", false},
            {entry, true},
            {unknown, false},
        };
        // Rendered at the same 32 by 32 size as the icons below, since images of different sizes
        // never compare equal.
        const QImage placeholder = placeholderIcon().pixmap(32, 32).toImage();
        for (const auto& c : cases) {
            const QImage image = applicationIcon(QString::fromStdString(c.application.string()))
                                     .pixmap(32, 32)
                                     .toImage();
            QVERIFY2(!image.isNull(), c.application.c_str());
            // Checks both directions: a drawn icon must differ from the placeholder, and a missing
            // one must be identical to it.
            QCOMPARE(image == placeholder, !c.drawn);
            // The pixel at (16, 16) is the middle of the 32 by 32 image, away from edges that
            // scaling might blend.
            if (c.drawn)
                QCOMPARE(image.convertToFormat(QImage::Format_ARGB32).pixelColor(16, 16),
                         QColor(Qt::red));
        }
    }

    // Each text that once named the Mac's own parts, where a person reads it.
    void theTextsSpeakOfTheUsersDesktop() {
        PickerWorld world;
        // Probe has to be managed before the views are built: the detail view needs its id, and
        // the context menu below is asked for row 0.
        const auto id = world.add("Probe", "com.meridel.probe");
        ContentView window(*world.adapter);
        WelcomeView welcome(*world.adapter);
        ApplicationDetailView detail(*world.adapter, id);
        MenuBarView tray(*world.adapter, {});
        QMenu* rowMenu = window.contextMenu(0);
        // The texts of all the views go into one list, so the checks show that a text appears
        // somewhere and not in which view.
        const QStringList shown = textsOf(&window) + textsOf(&welcome) + textsOf(&detail) +
                                  textsOf(tray.menu()) + textsOf(rowMenu);
        const char* expected[] = {
            "打开系统的“日期与时间”设置，可在其中调整系统时区。",
            "在文件管理器中显示",
            "自动接管从应用菜单、终端或文件管理器发起的启动",
            ("时区覆盖只对新进程生效，不会修改系统时区。应用若使用服务器时间、独立后台服务或自己的"
             "时区设置，部分界面可能不受影响。"),
            "系统时区设置…",
            "选择微信、钉钉或其他应用",
        };
        // contains() on a list compares whole strings, so each expected text must match exactly.
        // The loop after this one calls contains() on a single text, where any occurrence within
        // it counts.
        for (const char* text : expected)
            QVERIFY2(shown.contains(QString(text)), text);
        for (const QString& text : shown)
            for (const char* mac : {"macOS", "Mac ", "访达", "Dock"})
                QVERIFY2(!text.contains(mac), qPrintable(text));
        // The remaining two: the refusal of a file that is no application, and the settings
        // alert, which the navigator's own test opens.
        QStringList alerts;
        // An empty file is refused with the same alert as the one holding text in the earlier
        // test.
        ApplicationPicker::addChosen(*world.model, {world.folder.write("notes.txt", "")}, nullptr,
                                     [&](QWidget*, const QString& text) { alerts << text; });
        QCOMPARE(alerts, QStringList{"请选择一个有效的应用（桌面启动项、AppImage 或 .app）。"});
    }

    void theDetailOfAnEntry() {
        PickerWorld world;
        const fs::path clock = world.folder / "xdg/system/applications/org.example.Clock.desktop";
        const fs::path paint = world.folder / "xdg/flatpak/applications/org.example.Paint.desktop";
        // The test workspace is told that Paint is sandboxed before the application is added and
        // its view opened; Clock and Probe keep the default.
        world.workspace.setSandboxed(paint);
        const auto clockId = world.model->addApplication(clock).value();
        const auto paintId = world.model->addApplication(paint).value();
        const auto bundleId = world.add("Probe", "com.meridel.probe");
        const struct {
            meridel::Uuid id;
            QString identifierTitle;
            QString path;
            bool sandboxed;
        } cases[] = {
            {clockId, "应用 ID", QString::fromStdString(clock.string()), false},
            {paintId, "应用 ID", QString::fromStdString(paint.string()), true},
            {bundleId, "Bundle ID",
             QString::fromStdString((world.folder / "Applications/Probe.app").string()), false},
        };
        for (const auto& c : cases) {
            ApplicationDetailView view(*world.adapter, c.id);
            view.show();
            QCOMPARE(view.identifierTitle()->text(), c.identifierTitle);
            // isVisibleTo() asks whether the note would show with its view, so it depends on the
            // note's own state and not on the window's.
            QCOMPARE(view.sandboxNote()->isVisibleTo(&view), c.sandboxed);
            // textsOf() gathers hidden widgets too, and the sentence is expected in all three
            // cases, sandboxed or not.
            QVERIFY(textsOf(&view).contains("沙盒应用不支持兼容模式。"));
            QStringList locations;
            for (auto* text : view.findChildren<QTextEdit*>())
                locations << text->toPlainText();
            // Comparing the full list also requires that the view has a single text field, the one
            // with the location.
            QCOMPARE(locations, QStringList{c.path});
            world.model->revealApplication(c.id);
            // Pending work is allowed to finish before the result is read. The workspace keeps
            // earlier reveals as well, so the last one belongs to this case.
            world.settle();
            // A bundle is revealed as its folder URL, with the trailing slash.
            QString revealed = QString::fromStdString(world.workspace.revealed().back().string());
            if (revealed.endsWith('/'))
                revealed.chop(1);
            QCOMPARE(revealed, c.path);
        }
    }
};

// The tests use widgets, for which this macro creates the application object. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(PickerTests)
#include "PickerTests.moc"
