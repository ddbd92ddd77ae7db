// The window, the tray menu, an alert and a run state in the language the locale asks for:
// English for other locales, the texts as written for Chinese, C and POSIX.
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

#include "ProgramTranslations.h"
#include "TemporaryFolder.h"
#include "UiWorld.h"
#include "base/LanguageChoice.h"
#include "tray/MenuBarView.h"
#include "window/ApplicationDetailView.h"
#include "window/ContentView.h"

using meridel::testing::ScopedEnvironment;
using meridel::testing::UiWorld;
using namespace meridel::ui;

namespace {

// The locale variables of one case; the others are cleared.
struct Locale {
    // LC_ALL and LC_MESSAGES outrank LANG when the language of messages is looked up, so a value
    // from the shell running the tests would otherwise decide the case.
    ScopedEnvironment all{"LC_ALL", ""};
    ScopedEnvironment messages{"LC_MESSAGES", ""};
    ScopedEnvironment time{"LC_TIME", ""};
    ScopedEnvironment language;
    ScopedEnvironment lang;

    Locale(const QString& languageList, const QString& langValue)
        : language("LANGUAGE", languageList.toUtf8().constData()),
          lang("LANG", langValue.toUtf8().constData()) {}
};

// Looks through the children at every depth for exactly this text, visible or not, so it also
// works on a window that has not been shown.
bool hasLabel(const QWidget& window, const QString& text) {
    for (const auto* label : window.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (const auto* action : menu->actions())
        texts.append(action->text());
    return texts;
}

} // namespace

class LanguageTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the slot of the same name without _data, then runs that slot once
    // for each row. The column names and types have to match its QFETCH lines.
    void theScreensSpeakTheLocalesLanguage_data() {
        QTest::addColumn<QString>("languageList");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("welcome");
        QTest::addColumn<QString>("quit");
        QTest::addColumn<QString>("serviceLine");
        QTest::addColumn<QString>("notRunning");
        QTest::addColumn<QString>("alert");

        // The five texts stand in the order of the last five columns: welcome, quit, service line,
        // not running, alert.
        const QString english[] = {
            "Give chosen applications a clock of their own", "Quit Meridel",
            "Running · automatic takeover on", "Not running",
            "Could not save the configuration: Could not write “configuration.json”: File too "
            "large."};
        const QString chinese[] = {"给指定应用一枚独立时钟", "退出Meridel",
                                   "正在运行 · 自动接管已开启", "未运行",
                                   "保存配置失败：无法写入“configuration.json”：文件过大。"};
        // Takes the texts as a reference to an array of exactly five, so a list with one too many
        // or too few does not compile.
        const auto row = [](const char* name, const char* languageList, const char* lang,
                            const QString(&texts)[5]) {
            QTest::newRow(name) << languageList << lang << texts[0] << texts[1] << texts[2]
                                << texts[3] << texts[4];
        };
        row("English", "", "en_US.UTF-8", english);
        row("a language without a catalogue", "", "de_DE.UTF-8", english);
        // LANGUAGE is a list in order of preference and outranks LANG here, unlike in the POSIX
        // row further down.
        row("English asked for first", "en:zh_CN", "zh_CN.UTF-8", english);
        row("Chinese", "", "zh_CN.UTF-8", chinese);
        row("Chinese of Taiwan", "", "zh_TW.UTF-8", chinese);
        row("Chinese asked for first", "zh_CN:en", "en_US.UTF-8", chinese);
        row("C", "", "C.UTF-8", chinese);
        row("POSIX, whatever LANGUAGE says", "en", "POSIX", chinese);
        row("no locale at all", "", "", chinese);
    }

    void theScreensSpeakTheLocalesLanguage() {
        QFETCH(QString, languageList);
        QFETCH(QString, lang);
        QFETCH(QString, welcome);
        QFETCH(QString, quit);
        QFETCH(QString, serviceLine);
        QFETCH(QString, notRunning);
        QFETCH(QString, alert);

        // Has to come before chooseLanguage() below, which decides by these variables, and lasts
        // to the end of the slot.
        const Locale locale(languageList, lang);
        using meridel::qt_platform::ProgramTranslations;
        const QString folder = MERIDEL_CATALOGUES;
        // Loaded before any window is built and declared before them all, so it outlives every
        // widget that shows its texts.
        const ProgramTranslations translations(
            meridel::chooseLanguage(ProgramTranslations::available(folder)), folder);

        UiWorld world;
        {
            // The welcome text is looked for while the world has no application. The block ends
            // this window before one is added and the second window is made.
            ContentView window(*world.adapter);
            QVERIFY(hasLabel(window, welcome));
        }
        const auto notes = world.add("Notes", "com.example.notes");
        world.model->setSelectedApplicationID(notes);
        world.settle();
        ContentView window(*world.adapter);
        window.show();
        QVERIFY(window.detailView());
        QCOMPARE(window.detailView()->statusLabel()->text(), notRunning);

        // The tray menu needs three callbacks; none is meant to run here, since the entries are
        // read and not clicked.
        MenuBarView tray(*world.adapter, {[] {}, [] {}, [] {}});
        const QStringList items = menuTexts(tray.menu());
        QVERIFY2(items.contains(quit), qPrintable(items.join(" | ")));
        QVERIFY2(items.contains(serviceLine), qPrintable(items.join(" | ")));

        {
            // A change the configuration file cannot take: the save fails half-way.
            const meridel::testing::ScopedFileSizeLimit limit(16);
            // 16 bytes are too few for the configuration, so the write breaks off with "File too
            // large". The limit ends with the block, before the events that bring up the alert are
            // run.
            world.model->setTimeZone("Europe/Paris", notes);
        }
        world.settle();
        // Checked first, since the next line reads the alert through this pointer.
        QVERIFY(window.alert());
        QCOMPARE(window.alert()->text(), alert);
    }
};

QTEST_MAIN(LanguageTests)
#include "LanguageTests.moc"
