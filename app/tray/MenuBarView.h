#pragma once

// The tray menu: "打开设置…", "系统时区设置…", the service line, the "自动接管服务" and
// "登录时启动" check items, one line per application ("名字 — 重新启动" / "名字 — 启动"), and
// "退出Meridel". Rebuilt when what it shows changes, and only then: an open menu keeps its
// highlight.

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QAction;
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
    // Rebuilds the menu if what it would show differs from what it shows.
    void rebuild();

private:
    // What the menu shows of the model.
    struct Content {
        bool serviceEnabled = false;
        std::vector<std::tuple<std::string, std::string, std::string, bool, bool>> lines;
        bool operator==(const Content&) const = default;
    };
    Content contentNow() const;
    std::optional<Content> shown_;
    QAction* startAtLogin_ = nullptr;

    ModelAdapter& adapter_;
    Actions actions_;
    QMenu* menu_;
};

} // namespace meridel::ui
