// The main window in Chinese and in English: the remove confirmation is wide enough to read.
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include "ProgramTranslations.h"
#include "TemporaryFolder.h"
#include "UiWorld.h"
#include "base/LanguageChoice.h"
#include "window/ApplicationDetailView.h"
#include "window/ContentView.h"

using meridel::Uuid;
using meridel::testing::ScopedEnvironment;
using meridel::testing::UiWorld;
using namespace meridel::ui;

namespace {

// The program's texts in the language of `lang` (the other locale variables cleared) while the
// object lives, chosen as the program chooses them.
struct Language {
    ScopedEnvironment all{"LC_ALL", ""};
    ScopedEnvironment messages{"LC_MESSAGES", ""};
    ScopedEnvironment time{"LC_TIME", ""};
    ScopedEnvironment language{"LANGUAGE", ""};
    ScopedEnvironment lang;
    meridel::qt_platform::ProgramTranslations translations;

    explicit Language(const QString& locale)
        : lang("LANG", locale.toUtf8().constData()),
          translations(meridel::chooseLanguage(meridel::qt_platform::ProgramTranslations::available(
                           MERIDEL_CATALOGUES)),
                       MERIDEL_CATALOGUES) {}
};

const QString kLanguages[][2] = {{"Chinese", "zh_CN.UTF-8"}, {"English", "en_US.UTF-8"}};

// Whether the widget has the room its content asks for: the width and height of its size hint,
// or for a widget that wraps its text, its smallest width and the height for its width.
bool whole(const QWidget* widget) {
    if (widget->hasHeightForWidth())
        return widget->width() >= widget->minimumSizeHint().width() &&
               widget->height() >= widget->heightForWidth(widget->width());
    const QSize hint = widget->sizeHint();
    return widget->width() >= hint.width() && widget->height() >= hint.height();
}

// A window of two applications, the first with a long name and every card of the detail.
struct TwoApplications {
    UiWorld world;
    Uuid chromium = world.add("Chromium Web Browser", "com.meridel.probe");
    Uuid notes = world.add("Notes", "com.example.notes");

    TwoApplications() {
        world.model->setSelectedApplicationID(chromium);
        world.settle();
    }
};

// Shows the window at `size`, as a tiling desktop lays it out.
void showAt(ContentView& window, QSize size) {
    window.show();
    window.resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
}

} // namespace

class LayoutTests : public QObject {
    Q_OBJECT

private slots:
    void theRemoveConfirmationIsWideEnoughToRead_data() {
        QTest::addColumn<QString>("locale");
        for (const auto& [language, locale] : kLanguages)
            QTest::newRow(qPrintable(language)) << locale;
    }

    // Its explanation reads in a few lines, not in a column of a word or two.
    void theRemoveConfirmationIsWideEnoughToRead() {
        QFETCH(QString, locale);
        const Language language(locale);
        TwoApplications applications;
        ContentView window(*applications.world.adapter);
        showAt(window, window.size());
        window.detailView()->showRemoveConfirmation();
        QMessageBox* box = window.detailView()->removeConfirmation();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCoreApplication::processEvents();
        for (const QString& text : {box->text(), box->informativeText()}) {
            QLabel* label = nullptr;
            for (QLabel* candidate : box->findChildren<QLabel*>())
                if (candidate->text() == text && candidate->isVisible())
                    label = candidate;
            QVERIFY2(label, qPrintable(text));
            const int lines = label->height() / label->fontMetrics().lineSpacing();
            QVERIFY2(
                label->width() >= 300 && lines <= 4,
                qPrintable(
                    QString("%1: %2 wide, %3 lines").arg(text).arg(label->width()).arg(lines)));
            QVERIFY(whole(label));
        }
    }
};

QTEST_MAIN(LayoutTests)
#include "LayoutTests.moc"
