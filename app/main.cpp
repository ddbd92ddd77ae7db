// Meridel: gives chosen applications a time zone of their own.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "MeridelApp.h"
#include "SingleInstance.h"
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
    // Meridel speaks Chinese; the toolkit's own dialogs (the file dialog) do too.
    QTranslator toolkit;
    if (toolkit.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkit);

    meridel::ui::SingleInstance instance;
    if (!instance.claim())
        return 0; // the running Meridel shows its window
    // Started at login (the autostart entry passes this), no window opens.
    const bool atLogin = QApplication::arguments().contains(
        QString::fromUtf8(meridel::linux_platform::AutostartEntry::kArgument));
    meridel::ui::MeridelApp meridel(!atLogin);
    QObject::connect(&instance, &meridel::ui::SingleInstance::reopenRequested, &meridel,
                     &meridel::ui::MeridelApp::showMainWindow);
    return application.exec();
}
