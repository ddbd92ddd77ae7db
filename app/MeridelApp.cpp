/*
 * Builds the model and its services, attaches the adapter, tray, menu and notifiers, and makes the
 * main window on demand. Model changes reach the interface through the adapter; user actions come
 * back as callbacks into the model or showMainWindow. Later parts take references to earlier ones,
 * so the order of construction and of destruction matters.
 */
#include "MeridelApp.h"

#include <QApplication>
#include <filesystem>
#include <system_error>

#include "DesktopNotifications.h"
#include "FailureNotifier.h"
#include "LinuxWorkspace.h"
#include "ModelAdapter.h"
#include "QtScheduler.h"
#include "SystemSettingsNavigator.h"
#include "desktop/FilePreferences.h"
#include "desktop/OwnBundle.h"
#include "desktop/SystemTimeZone.h"
#include "model/MeridelModel.h"
#include "tray/MenuBarView.h"
#include "tray/TrayIcon.h"
#include "window/ApplicationPicker.h"
#include "window/ContentView.h"

namespace meridel::ui {

// Members initialize in the order of their declaration, so scheduler_ exists before the workspace
// takes a reference to it.
MeridelApp::MeridelApp(bool showWindow)
    : scheduler_(std::make_unique<qt_platform::QtScheduler>()),
      workspace_(std::make_unique<linux_platform::LinuxWorkspace>(*scheduler_)),
      preferences_(std::make_unique<linux_platform::FilePreferences>()) {
    model_ = MeridelModel::create(
        ConfigurationRepository(),
        MeridelModel::Services{*workspace_, *preferences_, *scheduler_,
                               [] { return linux_platform::systemTimeZoneIdentifier(); },
                               linux_platform::ownBundleIdentifier(),
                               linux_platform::bundledCompatibilityLibrary(),
                               linux_platform::kLibraryInsertionVariable});
    model_->start();
    adapter_ = new ModelAdapter(model_, this);

    menu_ = new MenuBarView(*adapter_,
                            {[this] { showMainWindow(); },
                             [this] { SystemSettingsNavigator::openDateAndTime(window_); },
                             [] { qApp->quit(); }},
                            this);
    tray_ = new TrayIcon(menu_->menu(), this);
    connect(tray_, &TrayIcon::activated, this, &MeridelApp::showMainWindow);
    notifications_ = new DesktopNotifications(QDBusConnection::sessionBus(), this);
    // Kept by no member: the parent owns it. window_ is null while no window exists, which counts
    // as not visible.
    new FailureNotifier(
        *adapter_, *notifications_, [this] { return window_ && window_->isVisible(); },
        [this](const Uuid& id) {
            // Selected first, so that a newly made window finds the selection in place.
            model_->setSelectedApplicationID(id);
            showMainWindow();
        },
        this);
    if (showWindow)
        showMainWindow();
}

MeridelApp::~MeridelApp() {
    // The window uses the adapter, so it goes before it; a null window_ is harmless here.
    delete window_;
    // The adapter, the tray and the menu share the model: they go first, then the model, and
    // the services it uses only after it (the members below it, destroyed after this body).
    while (!children().isEmpty())
        delete children().first();
    // Gives up this object's share; the children's shares are gone by now.
    model_.reset();
}

MeridelModel& MeridelApp::model() const {
    return *model_;
}

void MeridelApp::showMainWindow() {
    // WA_DeleteOnClose deletes a closed window, which turns the QPointer null.
    if (!window_) {
        window_ = new ContentView(*adapter_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        connect(window_, &ContentView::addRequested, this,
                [this] { ApplicationPicker::addApplication(*model_, window_); });
        // Queued, so the window's own handler returns before the program quits.
        connect(window_, &ContentView::quitRequested, qApp, &QCoreApplication::quit,
                Qt::QueuedConnection);
    }
    // Clears only the minimized bit: a window minimized while maximized comes back maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace meridel::ui
