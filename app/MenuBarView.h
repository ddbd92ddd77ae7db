#pragma once

// The tray menu: "打开设置…", "系统时区设置…", the service line, the "自动接管服务" check
// item, one line per application ("名字 — 重新启动" / "名字 — 启动"), and "退出Meridel". Rebuilt
// from the model whenever it changes.

#include <QObject>
#include <functional>

class QMenu;

namespace meridel::ui {

class ModelAdapter;

class MenuBarView : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow;
        std::function<void()> openDateAndTime;
        std::function<void()> quit;
    };

    MenuBarView(ModelAdapter& adapter, Actions actions, QObject* parent = nullptr);
    ~MenuBarView() override;

    QMenu* menu() const { return menu_; }
    void rebuild();

private:
    ModelAdapter& adapter_;
    Actions actions_;
    QMenu* menu_;
};

} // namespace meridel::ui
