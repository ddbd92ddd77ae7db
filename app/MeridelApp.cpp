#include "MeridelApp.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <filesystem>
#include <system_error>

#include "ApplicationPicker.h"
#include "ContentView.h"
#include "FilePreferences.h"
#include "LinuxWorkspace.h"
#include "MenuBarView.h"
#include "MeridelModel.h"
#include "ModelAdapter.h"
#include "OwnBundle.h"
#include "QtScheduler.h"
#include "Symbols.h"
#include "SystemSettingsNavigator.h"
#include "SystemTimeZone.h"

namespace meridel::ui {

namespace {

// Where the compatibility library lies in the bundle Meridel runs from. Whether the file is
// there and usable is checked at each compatibility launch, not once here.
std::optional<std::filesystem::path> bundledLibrary() {
    std::error_code error;
    const auto executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return executable.parent_path().parent_path() / "Frameworks" / "MeridelShim.so";
}

} // namespace

MeridelApp::MeridelApp(bool showWindow)
    : scheduler_(std::make_unique<qt_platform::QtScheduler>()),
      workspace_(std::make_unique<linux_platform::LinuxWorkspace>(*scheduler_)),
      preferences_(std::make_unique<linux_platform::FilePreferences>()) {
    model_ = MeridelModel::create(
        ConfigurationRepository(),
        MeridelModel::Services{*workspace_, *preferences_, *scheduler_,
                               [] { return linux_platform::systemTimeZoneIdentifier(); },
                               linux_platform::ownBundleIdentifier(), bundledLibrary()});
    model_->start();
    adapter_ = new ModelAdapter(model_, this);

    menu_ = new MenuBarView(*adapter_,
                            {[this] { showMainWindow(); },
                             [this] { SystemSettingsNavigator::openDateAndTime(window_); },
                             [] { qApp->quit(); }},
                            this);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(symbolIcon("clock.arrow.2.circlepath",
                                               QApplication::palette().color(QPalette::WindowText)),
                                    this);
        tray_->setToolTip("Meridel");
        tray_->setContextMenu(menu_->menu());
        tray_->show();
    }
    if (showWindow)
        showMainWindow();
}

MeridelApp::~MeridelApp() {
    delete window_;
}

MeridelModel& MeridelApp::model() const {
    return *model_;
}

void MeridelApp::showMainWindow() {
    if (!window_) {
        window_ = new ContentView(*adapter_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        connect(window_, &ContentView::addRequested, this,
                [this] { ApplicationPicker::addApplication(*model_, window_); });
        connect(window_, &ContentView::quitRequested, qApp, &QCoreApplication::quit,
                Qt::QueuedConnection);
    }
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace meridel::ui
