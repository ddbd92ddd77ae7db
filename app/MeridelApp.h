#pragma once

// The program: one model on the real workspace, the user's preferences and the Qt event loop,
// started at once; the main window (closing it leaves the program running), the tray icon and
// its menu, the reopen of the main window, and the notices of failures while it is closed.

#include <QObject>
#include <QPointer>
#include <memory>

#include "window/ContentView.h"

namespace meridel {
class MeridelModel;
class Workspace;
class Preferences;
class Scheduler;
} // namespace meridel

namespace meridel::ui {

class DesktopNotifications;
class MenuBarView;
class ModelAdapter;
class TrayIcon;

class MeridelApp : public QObject {
    Q_OBJECT
public:
    // `showWindow` false: started at login, Meridel waits in the tray without a window.
    explicit MeridelApp(bool showWindow = true);
    ~MeridelApp() override;

    // Shows the main window, making it anew after it was closed, and brings it to the front.
    void showMainWindow();

    ContentView* mainWindow() const { return window_; }
    MenuBarView* menuBar() const { return menu_; }
    MeridelModel& model() const;
    ModelAdapter& adapter() const { return *adapter_; }

private:
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<Preferences> preferences_;
    std::shared_ptr<MeridelModel> model_;
    ModelAdapter* adapter_;
    MenuBarView* menu_;
    TrayIcon* tray_;
    DesktopNotifications* notifications_;
    QPointer<ContentView> window_;
};

} // namespace meridel::ui
