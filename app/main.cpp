// Meridel: gives chosen applications a time zone of their own.
#include <QApplication>
#include <QDBusConnectionInterface>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "BusService.h"
#include "CommandModes.h"
#include "EntryRouting.h"
#include "MeridelApp.h"
#include "ModelAdapter.h"
#include "ProgramTranslations.h"
#include "base/BusInterface.h"
#include "base/LanguageChoice.h"
#include "desktop/InheritedEnvironment.h"
#include "desktop/InstanceLock.h"
#include "desktop/OwnBundle.h"
#include "entries/AutostartEntry.h"
#include "widgets/ApplicationIcon.h"

int main(int argc, char** argv) {
    // Whatever started Meridel (a program in a zone of its own) keeps its zone and launch to
    // itself: Meridel's launches build on this environment.
    meridel::linux_platform::dropInheritedLaunchVariables();
    // For installers: turn the start at login on, and end.
    if (argc == 2 && std::string_view(argv[1]) == "--start-at-login") {
        const auto program = meridel::linux_platform::ownProgram();
        const auto enabled = meridel::linux_platform::AutostartEntry::enable(
            program.value_or(std::filesystem::path()));
        if (!enabled)
            std::fprintf(stderr, "Meridel: %s\n", enabled.error().c_str());
        return enabled ? 0 : 1;
    }
    // For the command line: a routed start when no running Meridel answers, and the routed
    // entries listed or removed. No window, no bus name.
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words.front() == "--start-directly")
        return meridel::ui::startDirectly({words.begin() + 1, words.end()});
    if (words.size() == 1 &&
        (words.front() == "--list-routes" || words.front() == "--remove-routes"))
        return meridel::ui::listOrRemoveRoutes(words.front() == "--remove-routes");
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
            meridel::bus::kServiceName, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (taken.isValid() && taken.value() != QDBusConnectionInterface::ServiceRegistered)
            return 0;
    }
    const auto claim = BusService::claim();
    if (claim == BusService::Claim::handedOver)
        return 0;
    // Without the bus (or with another bus than the running Meridel's) the lock in the runtime
    // folder keeps Meridel single: two would take each other's launches over for ever.
    using meridel::linux_platform::InstanceLock;
    const InstanceLock lock(InstanceLock::standardLocation());
    if (lock.outcome() == InstanceLock::Outcome::heldByOther) {
        std::fprintf(stderr,
                     "Meridel: another Meridel runs for this user and session (it holds "
                     "%s); this one ends\n",
                     InstanceLock::standardLocation()->c_str());
        return 0;
    }
    if (claim == BusService::Claim::noBus)
        std::fprintf(stderr,
                     "Meridel: no session bus: the tray, notifications and the command "
                     "line cannot reach this Meridel; %s\n",
                     lock.outcome() == InstanceLock::Outcome::taken
                         ? "its lock in the runtime folder keeps it the only one"
                         : "without a runtime folder a second one could start");
    meridel::ui::MeridelApp meridel(!atLogin);
    BusService service(meridel.adapter(), [&meridel] { meridel.showMainWindow(); });
    // The desktop's starts go through this Meridel's command line beside it, when there is one.
    std::unique_ptr<meridel::ui::EntryRouting> routing;
    const auto command =
        meridel::linux_platform::ownProgram().value_or(std::filesystem::path()).parent_path() /
        "meridel";
    if (::access(command.c_str(), X_OK) == 0) {
        routing = std::make_unique<meridel::ui::EntryRouting>(
            meridel.adapter(), meridel::linux_platform::RouteFolders::ofTheSession(command));
        meridel.adapter().setRouting(routing.get());
        // The window shows how each application's desktop starts go.
        QObject::connect(routing.get(), &meridel::ui::EntryRouting::changed, &meridel.adapter(),
                         &meridel::ui::ModelAdapter::changed);
        service.setRemoveRoutes([&routing] { return routing->removeAll(); });
    }
    const int status = application.exec();
    meridel.adapter().setRouting(nullptr);
    return status;
}
