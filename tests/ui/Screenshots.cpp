// Renders the main window and the tray menu in their main states to PNG files in the folder
// given as the first argument, for review: empty, a list in several run states, an alert, the
// application detail in its main states, the time zone picker, the welcome screen, the window as
// narrow as tiling desktops make it, and the application picker on this machine's installed
// applications. With "dark" as the second argument, in a dark palette (Breeze Dark's colours), as
// a desktop's dark theme gives it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <string_view>

#include "ProgramTranslations.h"
#include "UiWorld.h"
#include "base/LanguageChoice.h"
#include "tray/MenuBarView.h"
#include "window/ApplicationDetailView.h"
#include "window/ApplicationPicker.h"
#include "window/ContentView.h"
#include "window/InstalledApplicationModel.h"
#include "window/WelcomeView.h"

using meridel::testing::UiWorld;
using namespace meridel::ui;

namespace {

bool save(QWidget& widget, const QDir& folder, const QString& name) {
    widget.show();
    QApplication::processEvents();
    const QString path = folder.filePath(name + ".png");
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// A window and its alert together, as the user sees them.
bool saveWithAlert(ContentView& window, const QDir& folder, const QString& name) {
    window.show();
    QApplication::processEvents();
    QPixmap picture = window.grab();
    if (QMessageBox* alert = window.alert()) {
        alert->adjustSize();
        const QPixmap box = alert->grab();
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
        painter.drawPixmap((picture.width() - box.width()) / 2, 80, box);
    }
    const QString path = folder.filePath(name + ".png");
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Waits until the picker has read the applications and the icons of the rows in view.
void waitForPicker(ApplicationPickerDialog& picker) {
    QElapsedTimer waited;
    waited.start();
    const auto iconsShown = [&] {
        auto* model = picker.list()->model();
        for (int row = 0; row < std::min(model->rowCount(), 12); ++row)
            if (model->index(row, 0).data(Qt::DecorationRole).isNull())
                return false;
        return true;
    };
    while (waited.elapsed() < 5000 && !(picker.isLoaded() && iconsShown()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// The colours of a common dark desktop theme.
QPalette darkPalette() {
    QPalette palette;
    const auto set = [&](QPalette::ColorRole role, QRgb active, QRgb disabled) {
        palette.setColor(QPalette::Active, role, QColor::fromRgb(active));
        palette.setColor(QPalette::Inactive, role, QColor::fromRgb(active));
        palette.setColor(QPalette::Disabled, role, QColor::fromRgb(disabled));
    };
    set(QPalette::Window, 0x202326, 0x202326);
    set(QPalette::WindowText, 0xfcfcfc, 0x6e7175);
    set(QPalette::Base, 0x141618, 0x141618);
    set(QPalette::AlternateBase, 0x1d1f22, 0x1d1f22);
    set(QPalette::Text, 0xfcfcfc, 0x6e7175);
    set(QPalette::PlaceholderText, 0xa1a9b1, 0x6e7175);
    set(QPalette::Button, 0x292c30, 0x292c30);
    set(QPalette::ButtonText, 0xfcfcfc, 0x6e7175);
    set(QPalette::Highlight, 0x3daee9, 0x2a2e32);
    set(QPalette::HighlightedText, 0xfcfcfc, 0x6e7175);
    set(QPalette::ToolTipBase, 0x292c30, 0x292c30);
    set(QPalette::ToolTipText, 0xfcfcfc, 0xfcfcfc);
    set(QPalette::Light, 0x3f4448, 0x3f4448);
    set(QPalette::Midlight, 0x33373b, 0x33373b);
    set(QPalette::Mid, 0x1e2124, 0x1e2124);
    set(QPalette::Dark, 0x111214, 0x111214);
    set(QPalette::Shadow, 0x000000, 0x000000);
    set(QPalette::Link, 0x1d99f3, 0x1d99f3);
    return palette;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // In the language the locale asks for, as the program chooses it.
    using meridel::qt_platform::ProgramTranslations;
    const QString catalogues = MERIDEL_CATALOGUES;
    const ProgramTranslations translations(
        meridel::chooseLanguage(ProgramTranslations::available(catalogues)), catalogues);
    if (argc > 2 && std::string_view(argv[2]) == "dark")
        QApplication::setPalette(darkPalette());
    const QDir folder(argc > 1 ? argv[1] : "screenshots");
    QDir().mkpath(folder.path());
    bool ok = true;
    {
        UiWorld world;
        ContentView window(*world.adapter);
        ok &= save(window, folder, "main-empty");
    }
    {
        UiWorld world;
        const auto dingtalk = world.add("钉钉", "com.alibaba.DingTalkMac");
        const auto probe = world.add("Meridel 时区探针", "com.meridel.probe");
        const auto notes = world.add("Notes", "com.example.notes");
        const auto mail = world.add("Mail", "com.example.mail");
        world.add("Calendar", "com.example.calendar");
        world.model->setTimeZone("Asia/Tokyo", probe);
        world.model->setTimeZone("America/New_York", notes);
        world.run(dingtalk, 501);
        world.model->launchOrRestart(mail);
        world.model->setSelectedApplicationID(dingtalk);
        world.settle();
        ContentView window(*world.adapter);
        ok &= save(window, folder, "main-list");
        MenuBarView menu(*world.adapter, {[] {}, [] {}, [] {}});
        menu.menu()->adjustSize();
        ok &= save(*menu.menu(), folder, "tray-menu");
        {
            // A change the configuration file cannot take: the save fails half-way.
            const meridel::testing::ScopedFileSizeLimit limit(16);
            world.model->setTimeZone("Europe/Paris", notes);
        }
        world.settle();
        ok &= saveWithAlert(window, folder, "main-alert");
    }
    {
        UiWorld world;
        const auto notes = world.add("Notes", "com.example.notes");
        const auto mail = world.add("Mail", "com.example.mail");
        const auto probe = world.add("Meridel 时区探针", "com.meridel.probe");
        const auto gone = world.add("Calendar", "com.example.calendar");
        world.model->setTimeZone("America/New_York", notes);
        world.model->setTimeZone("Asia/Tokyo", probe);
        world.model->setCompatibilityMode(true, probe);
        world.launch(mail, 612);
        // Two processes of the probe that Meridel's previous run started in compatibility mode,
        // with the receipts the library wrote from inside them; this run takes them back.
        const meridel::Uuid tokens[] = {meridel::Uuid::random(), meridel::Uuid::random()};
        world.runStartedEarlier(probe, 4242, {"Asia/Tokyo", true, tokens[0]});
        world.runStartedEarlier(probe, 4250, {"Asia/Tokyo", true, tokens[1]});
        world.startMeridel();
        world.writeReceipt(probe, 4242, tokens[0], {.webKitPoolOverrideCount = 2});
        world.writeReceipt(probe, 4250, tokens[1], {});
        std::filesystem::remove_all(world.application(gone).bundlePath);
        world.model->refreshStatuses();
        world.settle();
        ContentView window(*world.adapter);
        const struct {
            meridel::Uuid id;
            const char* name;
        } details[] = {{notes, "detail-not-running"},
                       {mail, "detail-running-managed"},
                       {probe, "detail-compatibility"},
                       {gone, "detail-missing"}};
        for (const auto& detail : details) {
            world.model->setSelectedApplicationID(detail.id);
            world.settle();
            ok &= save(window, folder, detail.name);
        }
        world.model->setSelectedApplicationID(probe);
        world.settle();
        // The whole scrolled content, down to the technical note.
        ok &= save(*window.detailView()->widget(), folder, "detail-full");
        window.detailView()->showTimeZonePicker();
        TimeZonePickerView* picker = window.detailView()->timeZonePicker();
        ok &= save(*picker, folder, "picker");
        picker->searchField()->setText("utc+08");
        ok &= save(*picker, folder, "picker-search");
        picker->searchField()->setText("xyz");
        ok &= save(*picker, folder, "picker-empty");
    }
    {
        UiWorld world;
        world.workspace.setDesktopEntryReader(meridel::testing::readDesktopEntryAsThePlatformDoes);
        WelcomeView welcome(*world.adapter);
        welcome.resize(720, 560);
        ok &= save(welcome, folder, "welcome");
        // This machine's own entries: the detail of one and the list with their icons.
        const std::filesystem::path firefox = "/usr/share/applications/firefox-esr.desktop";
        const std::filesystem::path chromium = "/usr/share/applications/chromium.desktop";
        std::optional<meridel::Uuid> entry;
        for (const auto& path : {firefox, chromium})
            if (auto added = world.model->addApplication(path))
                entry = entry ? entry : std::optional(added.value());
        world.add("Meridel 时区探针", "com.meridel.probe");
        if (entry) {
            world.model->setTimeZone("Asia/Kathmandu", *entry);
            world.model->setSelectedApplicationID(*entry);
        }
        world.settle();
        ContentView window(*world.adapter);
        ok &= save(window, folder, "detail-entry");
        // As a tiling desktop's narrow share shows it: the list, then the detail as a page.
        for (const QSize size : {QSize(640, 480), QSize(400, 400)}) {
            const QString suffix = QString("-%1x%2").arg(size.width()).arg(size.height());
            window.resize(size);
            ok &= save(window, folder, "narrow-list" + suffix);
            emit window.applicationList()->activated(window.applicationList()->currentIndex());
            ok &= save(window, folder, "narrow-detail" + suffix);
            ok &= save(*window.detailView()->widget(), folder, "narrow-detail-full" + suffix);
            window.backButton()->click();
            window.resize(1020, 680);
        }
    }
    {
        UiWorld world;
        ContentView window(*world.adapter);
        window.resize(400, 400);
        ok &= save(window, folder, "narrow-welcome-400x400");
    }
    {
        // The picker as a new user first sees it: nothing managed yet.
        UiWorld world;
        ApplicationPickerDialog picker(
            *world.model, meridel::linux_platform::InstalledApplicationFolders::standard());
        picker.show();
        waitForPicker(picker);
        ok &= save(picker, folder, "add-picker");
        picker.searchField()->setText("chrom");
        waitForPicker(picker);
        ok &= save(picker, folder, "add-picker-search");
    }
    return ok ? 0 : 1;
}
