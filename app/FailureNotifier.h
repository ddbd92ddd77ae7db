#pragma once

// Tells about failures the user would otherwise miss: while the main window is not visible, an
// application whose run state turns failed (an automatic takeover or a launch from the tray
// that went wrong) gets a desktop notification with the model's failure text. Clicking it opens
// the window on that application. Failures seen while the window shows are not repeated later.

#include <QObject>
#include <functional>
#include <map>
#include <string>

#include "storage/Uuid.h"

namespace meridel::ui {

class DesktopNotifications;
class ModelAdapter;

class FailureNotifier : public QObject {
    Q_OBJECT
public:
    FailureNotifier(ModelAdapter& adapter, DesktopNotifications& notifications,
                    std::function<bool()> windowVisible,
                    std::function<void(const Uuid&)> openWindowOn, QObject* parent = nullptr);

private:
    void review();

    ModelAdapter& adapter_;
    DesktopNotifications& notifications_;
    std::function<bool()> windowVisible_;
    std::function<void(const Uuid&)> openWindowOn_;
    // The failure text each application showed at the last review.
    std::map<Uuid, std::string> failures_;
};

} // namespace meridel::ui
