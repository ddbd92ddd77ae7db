// Meridel: gives chosen applications a time zone of their own.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "AutostartEntry.h"
#include "MeridelApp.h"
#include "SingleInstance.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Meridel");
    QApplication::setApplicationDisplayName("Meridel");
    QApplication::setDesktopFileName("meridel");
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
