// Meridel: gives chosen applications a time zone of their own.
#include <QApplication>
#include <QDBusConnectionInterface>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "BusService.h"
#include "MeridelApp.h"
#include "ProgramTranslations.h"
#include "base/LanguageChoice.h"
#include "desktop/OwnBundle.h"
#include "entries/AutostartEntry.h"
#include "widgets/ApplicationIcon.h"

int main(int argc, char** argv) {
    // For installers: turn the start at login on, and end.
    if (argc == 2 && std::string_view(argv[1]) == "--start-at-login") {
        const auto program = meridel::linux_platform::ownProgram();
        const auto enabled = meridel::linux_platform::AutostartEntry::enable(
            program.value_or(std::filesystem::path()));
        if (!enabled)
            std::fprintf(stderr, "Meridel: %s\n", enabled.error().c_str());
        return enabled ? 0 : 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Meridel");
    QApplication::setApplicationDisplayName("Meridel");
    // The desktop entry's name, so that docks group the window with the entry.
    QApplication::setDesktopFileName("com.meridel.Meridel");
    QApplication::setWindowIcon(meridel::ui::programIcon());
    // Closing the window leaves Meridel running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    // Meridel speaks the user's language: Chinese as written for Chinese, C and POSIX locales,
    // else the catalogue of the language, English where it has none; the toolkit's own dialogs
    // (the file dialog) follow.
    using meridel::qt_platform::ProgramTranslations;
    const QString catalogues = ProgramTranslations::bundledFolder();
    const ProgramTranslations translations(
        meridel::chooseLanguage(ProgramTranslations::available(catalogues)), catalogues);

    // Started in the tray (at login, or by the command line), no window opens.
    const bool atLogin = QApplication::arguments().contains(
        QString::fromUtf8(meridel::linux_platform::AutostartEntry::kArgument));
    // Meridel runs once per user: the session bus gives its name to one of them, and a later
    // start asks that one to show its window. A start in the tray that finds the name taken ends
    // without asking: nobody asked for the window.
    using meridel::ui::BusService;
    if (const auto bus = QDBusConnection::sessionBus(); atLogin && bus.interface()) {
        const auto taken = bus.interface()->registerService(
            BusService::kServiceName, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (taken.isValid() && taken.value() != QDBusConnectionInterface::ServiceRegistered)
            return 0;
    }
    const auto claim = BusService::claim();
    if (claim == BusService::Claim::handedOver)
        return 0;
    if (claim == BusService::Claim::noBus)
        std::fprintf(stderr, "Meridel: no session bus: the tray, notifications and the command "
                             "line cannot reach this Meridel, and a second one could start\n");
    meridel::ui::MeridelApp meridel(!atLogin);
    BusService service(meridel.adapter(), [&meridel] { meridel.showMainWindow(); });
    return application.exec();
}
