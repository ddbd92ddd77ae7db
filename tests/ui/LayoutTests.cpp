// The main window at the sizes tiling desktops give it, in Chinese and in English: every control
// and text of the welcome screen and of the detail can be reached and shows whole, every button is
// as wide as its text, every Tab stop shows where it is and has a name, and the remove
// confirmation is wide enough to read.
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>
#include <functional>

#include "ProgramTranslations.h"
#include "TemporaryFolder.h"
#include "UiWorld.h"
#include "base/LanguageChoice.h"
#include "widgets/Controls.h"
#include "window/ApplicationDetailView.h"
#include "window/ContentView.h"
#include "window/WelcomeView.h"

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

// A dark palette for the object's life, as a desktop's dark theme gives it.
struct DarkPalette {
    QPalette before = QApplication::palette();

    DarkPalette() {
        QPalette dark;
        const auto set = [&](QPalette::ColorRole role, QRgb colour) {
            dark.setColor(role, QColor::fromRgb(colour));
        };
        set(QPalette::Window, 0x202326);
        set(QPalette::WindowText, 0xfcfcfc);
        set(QPalette::Base, 0x141618);
        set(QPalette::Text, 0xfcfcfc);
        set(QPalette::Button, 0x292c30);
        set(QPalette::ButtonText, 0xfcfcfc);
        set(QPalette::Highlight, 0x3daee9);
        set(QPalette::HighlightedText, 0xfcfcfc);
        QApplication::setPalette(dark);
    }
    ~DarkPalette() { QApplication::setPalette(before); }
};

const QString kLanguages[][2] = {{"Chinese", "zh_CN.UTF-8"}, {"English", "en_US.UTF-8"}};
// The least size the window serves, sway's tile of it beside another on a small output, the
// smallest it took before, and the size it opens at.
const QSize kSizes[] = {{400, 400}, {640, 480}, {820, 620}, {1020, 680}};

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text().left(30);
    const QString name = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget))
                             ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget))
                                   ->text(QAccessible::Name)
                             : QString();
    return QString("%1 “%2” (%3, named “%4”)")
        .arg(widget->metaObject()->className(), text, widget->objectName(), name);
}

// Scrolls every scroll area around `widget` to it; then whether it lies whole within each of its
// parents up to the window, that is, whether it can be seen whole.
bool reachable(QWidget* widget, QWidget* window) {
    for (QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent))
            area->ensureWidgetVisible(widget, 0, 0);
    QCoreApplication::processEvents();
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect place(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(place))
            return false;
        if (parent == window)
            break;
    }
    return true;
}

// Whether the widget has the room its content asks for: the width and height of its size hint,
// or for a widget that wraps its text, its smallest width and the height for its width.
bool whole(const QWidget* widget) {
    if (widget->hasHeightForWidth())
        return widget->width() >= widget->minimumSizeHint().width() &&
               widget->height() >= widget->heightForWidth(widget->width());
    const QSize hint = widget->sizeHint();
    return widget->width() >= hint.width() && widget->height() >= hint.height();
}

// The visible buttons and texts of the window, at their widget.
QList<QWidget*> shownControls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QAbstractButton*>(widget) ||
            (qobject_cast<QLabel*>(widget) && !qobject_cast<ElidingLabel*>(widget) &&
             !static_cast<QLabel*>(widget)->text().isEmpty());
        if (control && widget->isVisibleTo(window) && widget->window() == window)
            controls.append(widget);
    }
    return controls;
}

// The part of a Tab stop that shows the focus, in the window: a list's current row, else the
// whole stop.
QRect focusArea(QWidget* stop, QWidget* window) {
    QRect area = stop->rect();
    if (auto* view = qobject_cast<QAbstractItemView*>(stop); view && view->currentIndex().isValid())
        area = view->visualRect(view->currentIndex()).translated(view->viewport()->pos());
    return area.translated(stop->mapTo(window, QPoint(0, 0)));
}

// How many pixels of two drawings of one place differ clearly: by a quarter of the scale or more
// in a colour.
int clearlyChanged(const QImage& before, const QImage& after) {
    int changed = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            changed += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                 std::abs(a.blue() - b.blue())}) >= 64;
        }
    return changed;
}

// A window of two applications, the first with a long name and every card of the detail.
struct TwoApplications {
    UiWorld world;
    Uuid chromium = world.add("Chromium Web Browser", "com.meridel.probe");
    Uuid notes = world.add("Notes", "com.example.notes");

    explicit TwoApplications(bool running = false) {
        if (running)
            world.launch(chromium, 700);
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

// Shows the selected application's detail as the user reaches it: a click on its row where the
// window is too narrow to show the list and the detail side by side.
void openDetail(ContentView& window) {
    QListView* list = window.applicationList();
    if (!(window.detailView() && window.detailView()->isVisibleTo(&window))) {
        const QRect row = list->visualRect(list->currentIndex());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QCoreApplication::processEvents();
    }
    QVERIFY(window.detailView() && window.detailView()->isVisibleTo(&window));
}

} // namespace

class LayoutTests : public QObject {
    Q_OBJECT

private slots:
    void everyControlAndTextCanBeSeenWhole_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("detail");
        for (const auto& [language, locale] : kLanguages)
            for (const QSize size : kSizes)
                for (const bool detail : {false, true})
                    QTest::addRow("%s, %dx%d, %s", qPrintable(language), size.width(),
                                  size.height(), detail ? "detail" : "welcome")
                        << locale << size << detail;
    }

    // Tiling window managers give the window what room there is, whatever its minimum: each
    // screen still shows every button and text whole, in view or a scroll away.
    void everyControlAndTextCanBeSeenWhole() {
        QFETCH(QString, locale);
        QFETCH(QSize, size);
        QFETCH(bool, detail);
        const Language language(locale);
        std::optional<TwoApplications> applications;
        UiWorld empty;
        if (detail)
            applications.emplace();
        UiWorld& world = detail ? applications->world : empty;
        ContentView window(*world.adapter);
        showAt(window, size);
        QCOMPARE(window.size(), size);
        QList<QWidget*> expected;
        if (detail) {
            openDetail(window);
            ApplicationDetailView* view = window.detailView();
            expected = {view->launchButton(),   view->zoneButton(),   view->compatibilitySwitch(),
                        view->takeoverSwitch(), view->revealButton(), view->removeButton()};
        } else {
            QVERIFY(window.welcomeView()->isVisibleTo(&window));
            expected = {window.welcomeView()->addButton()};
        }
        const QList<QWidget*> controls = shownControls(&window);
        for (QWidget* control : expected)
            QVERIFY2(controls.contains(control), qPrintable(describe(control)));
        QStringList cut;
        for (QWidget* control : controls)
            if (!reachable(control, &window) || !whole(control))
                cut << describe(control);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    }

    // Too narrow for both columns, the window shows the list; a row chosen with Return or a
    // click opens its detail as a page, whose way back (its button, Escape, Alt+Left) leads to
    // the list with the focus on it. An application added opens its page, one removed closes it.
    void aNarrowWindowShowsOneColumnAtATime() {
        TwoApplications applications;
        UiWorld& world = applications.world;
        ContentView window(*world.adapter);
        showAt(window, {400, 400});
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QListView* list = window.applicationList();
        QPushButton* back = window.backButton();
        QCOMPARE(back->accessibleName(), QString("返回受管应用"));
        const auto key = [](int key, Qt::KeyboardModifiers modifiers = {}) {
            return [key, modifiers] {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
            };
        };
        const struct {
            const char* step;
            std::function<void()> act;
            bool page;        // the detail's page, else the list
            QWidget* focused; // where the focus is then
        } steps[] = {
            {"opened", [] {}, false, nullptr},
            {"Return on the row",
             [&] {
                 list->setFocus(Qt::TabFocusReason);
                 QTest::keyClick(list, Qt::Key_Return);
             },
             true, back},
            {"Space on the way back", key(Qt::Key_Space), false, list},
            {"a click on the row",
             [&] {
                 QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                   list->visualRect(list->currentIndex()).center());
             },
             true, back},
            {"Escape", key(Qt::Key_Escape), false, list},
            {"Return again", key(Qt::Key_Return), true, back},
            {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier), false, list},
            {"an application added", [&] { world.add("Mail", "com.example.mail"); }, true, back},
            {"the application removed",
             [&] { world.model->removeApplication(*world.model->selectedApplicationID()); }, false,
             list},
            {"wide", [&] { window.resize(1020, 680); }, false, list},
            {"narrow again", [&] { window.resize(400, 400); }, false, list},
        };
        for (const auto& step : steps) {
            step.act();
            world.settle();
            const bool wide = window.width() >= 1020;
            QCOMPARE(window.isNarrow(), !wide);
            QVERIFY2(list->isVisibleTo(&window) == (wide || !step.page), step.step);
            QVERIFY2(window.detailView()->isVisibleTo(&window) == (wide || step.page), step.step);
            QVERIFY2(back->isVisibleTo(&window) == (!wide && step.page), step.step);
            if (step.focused)
                QVERIFY2(QApplication::focusWidget() == step.focused, step.step);
        }
        QCOMPARE(window.detailView()->nameLabel()->text(), QString("Chromium Web Browser"));
    }

    void buttonsAreAsWideAsTheirTexts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("running");
        for (const auto& [language, locale] : kLanguages)
            for (const QSize size : kSizes)
                for (const bool running : {false, true})
                    QTest::addRow("%s, %dx%d, %s", qPrintable(language), size.width(),
                                  size.height(), running ? "running" : "not running")
                        << locale << size << running;
    }

    // A button never cuts its text ("Launch in This Time Z"), beside a long name too.
    void buttonsAreAsWideAsTheirTexts() {
        QFETCH(QString, locale);
        QFETCH(QSize, size);
        QFETCH(bool, running);
        const Language language(locale);
        TwoApplications applications(running);
        ContentView window(*applications.world.adapter);
        showAt(window, size);
        openDetail(window);
        QStringList cut;
        for (QWidget* control : shownControls(&window))
            if (auto* button = qobject_cast<QAbstractButton*>(control);
                button && button->width() < button->sizeHint().width())
                cut << QString("%1: %2 wide of %3")
                           .arg(describe(button))
                           .arg(button->width())
                           .arg(button->sizeHint().width());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    }

    void everyTabStopShowsItselfAndIsNamed_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<bool>("dark");
        for (const auto& [language, locale] : kLanguages)
            for (const QSize size : {QSize(1020, 680), QSize(400, 400)})
                for (const bool detail : {false, true})
                    for (const bool dark : {false, true})
                        QTest::addRow("%s, %dx%d, %s, %s", qPrintable(language), size.width(),
                                      size.height(), detail ? "detail" : "welcome",
                                      dark ? "dark" : "light")
                            << locale << size << detail << dark;
    }

    // Tab goes round the window's stops: each is in view with the focus on it, has a name for
    // screen readers, and shows the focus clearly: a line of clear contrast as long as its
    // outline, in all (a focus ring).
    void everyTabStopShowsItselfAndIsNamed() {
        QFETCH(QString, locale);
        QFETCH(QSize, size);
        QFETCH(bool, detail);
        QFETCH(bool, dark);
        const Language language(locale);
        std::optional<DarkPalette> palette;
        if (dark)
            palette.emplace();
        std::optional<TwoApplications> applications;
        UiWorld empty;
        if (detail)
            applications.emplace();
        UiWorld& world = detail ? applications->world : empty;
        ContentView window(*world.adapter);
        showAt(window, size);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (detail)
            openDetail(window);

        // Each stop's surroundings drawn with the focus on it and with no focus in the window.
        const auto surroundings = [&window](QWidget* stop) {
            return window.grab(focusArea(stop, &window).adjusted(-4, -4, 4, 4)).toImage();
        };
        QStringList faults;
        QList<QWidget*> stops;
        for (int press = 0; press < 60; ++press) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget*>(&window),
                            Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget* stop = QApplication::focusWidget();
            QVERIFY(stop);
            if (stops.contains(stop))
                break;
            stops.append(stop);
            if (!stop->isVisibleTo(&window) || !reachable(stop, &window))
                faults << "not in view: " + describe(stop);
            const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stop);
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                faults << "no name: " + describe(stop);
            const QImage focused = surroundings(stop);
            stop->clearFocus();
            QCoreApplication::processEvents();
            const QRect area = focusArea(stop, &window);
            if (clearlyChanged(surroundings(stop), focused) < 2 * (area.width() + area.height()))
                faults << "no focus shown: " + describe(stop);
            stop->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
        }
        QVERIFY(stops.size() >= (detail ? 6 : 1));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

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
