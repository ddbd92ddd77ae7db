#pragma once

// Every text the window and the tray menu show, and Meridel's answers on the session bus, written
// in Chinese and translated by Qt's translator where they are shown (context "Window"). Those that
// name the user's desktop are shared with the records (base/DesktopTexts.h) and reached from here
// too. A wording change touches this file, or that one, and the catalogues (scripts/translations).

#include <QCoreApplication>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "base/DesktopTexts.h"

namespace meridel::ui::texts {

using namespace meridel::texts;

// A text of the window as written; it becomes the user's language when it is used.
struct WindowText {
    const char* source;

    QString text() const { return QCoreApplication::translate("Window", source); }
    operator QString() const { return text(); }
    std::string str() const { return text().toStdString(); }
};

// A text of the core, shared with the window, in the user's language.
inline QString text(const Message& message) {
    return QString::fromUtf8(message.c_str());
}

// Buttons shared by the alerts and dialogs.
inline constexpr WindowText kOk{QT_TRANSLATE_NOOP("Window", "好")};
inline constexpr WindowText kCancel{QT_TRANSLATE_NOOP("Window", "取消")};
inline constexpr WindowText kAdd{QT_TRANSLATE_NOOP("Window", "添加")};
inline constexpr WindowText kRemove{QT_TRANSLATE_NOOP("Window", "移除")};

// Commands of the window's menu, its toolbar and the tray menu.
inline constexpr WindowText kQuitMeridel{QT_TRANSLATE_NOOP("Window", "退出Meridel")};
inline constexpr WindowText kAddApplicationEllipsis{QT_TRANSLATE_NOOP("Window", "添加应用…")};
inline constexpr WindowText kAddApplication{QT_TRANSLATE_NOOP("Window", "添加应用")};
inline constexpr WindowText kRefreshStatuses{QT_TRANSLATE_NOOP("Window", "刷新运行状态")};
inline constexpr WindowText kSystemTimeZoneSettingsCommand{
    QT_TRANSLATE_NOOP("Window", "系统时区设置")};
inline constexpr WindowText kFileMenu{QT_TRANSLATE_NOOP("Window", "文件")};
inline constexpr WindowText kToolbar{QT_TRANSLATE_NOOP("Window", "工具栏")};
inline constexpr WindowText kLaunchInConfiguredZone{QT_TRANSLATE_NOOP("Window", "按配置时区启动")};
inline constexpr WindowText kStartAtLogin{QT_TRANSLATE_NOOP("Window", "登录时启动")};
inline constexpr WindowText kOpenSettingsEllipsis{QT_TRANSLATE_NOOP("Window", "打开设置…")};
inline constexpr WindowText kServiceLineOn{
    QT_TRANSLATE_NOOP("Window", "正在运行 · 自动接管已开启")};
inline constexpr WindowText kServiceLinePaused{
    QT_TRANSLATE_NOOP("Window", "正在运行 · 自动接管已暂停")};
inline constexpr WindowText kTakeoverService{QT_TRANSLATE_NOOP("Window", "自动接管服务")};
inline constexpr WindowText kNoApplicationsYetMenu{QT_TRANSLATE_NOOP("Window", "还没有添加应用")};
inline constexpr WindowText kRestart{QT_TRANSLATE_NOOP("Window", "重新启动")};
inline constexpr WindowText kLaunch{QT_TRANSLATE_NOOP("Window", "启动")};

// The default action of a failure notification.
inline constexpr WindowText kOpenSettingsAction{QT_TRANSLATE_NOOP("Window", "打开设置")};

// The list of applications, as screen readers name it, and the way back to it from the detail's
// page of a narrow window.
inline constexpr WindowText kManagedApplications{QT_TRANSLATE_NOOP("Window", "受管应用")};
inline constexpr WindowText kBackToManagedApplications{QT_TRANSLATE_NOOP("Window", "返回受管应用")};

// The empty list.
inline constexpr WindowText kEmptyListTitle{QT_TRANSLATE_NOOP("Window", "还没有受管应用")};
inline constexpr WindowText kEmptyListCaption{
    QT_TRANSLATE_NOOP("Window", "添加后，从这里按单独配置的时区启动。")};

// The service header.
inline constexpr WindowText kServiceSwitch{QT_TRANSLATE_NOOP("Window", "接管服务")};
inline constexpr WindowText kServiceOn{QT_TRANSLATE_NOOP("Window", "接管服务已开启")};
inline constexpr WindowText kServicePaused{QT_TRANSLATE_NOOP("Window", "接管服务已暂停")};
inline constexpr WindowText kSystemZoneLine{QT_TRANSLATE_NOOP("Window", "系统时区：%1")};

// The welcome screen.
inline constexpr WindowText kWelcomeTitle{QT_TRANSLATE_NOOP("Window", "给指定应用一枚独立时钟")};
inline constexpr WindowText kAddFirstApplication{QT_TRANSLATE_NOOP("Window", "添加第一个应用")};
inline constexpr WindowText kWelcomeSecondStep{
    QT_TRANSLATE_NOOP("Window", "配置 Asia/Shanghai 等 IANA 时区")};
inline constexpr WindowText kWelcomeThirdStep{
    QT_TRANSLATE_NOOP("Window", "从窗口或菜单栏按该时区启动")};
inline constexpr WindowText kWelcomeSentence{
    QT_TRANSLATE_NOOP("Window", "系统继续使用 %1，\n只有你添加并通过这里启动的应用使用单独时区。")};

// The detail of an application.
inline constexpr WindowText kCompatibilityExplanation{QT_TRANSLATE_NOOP(
    "Window",
    "开启或关闭后需重新启动应用。兼容组件仅在所选应用中加载，尝试覆盖基础时间与内嵌网页的时区。应用"
    "更新后可能需要关闭此模式。")};
inline constexpr WindowText kRemoveMessage{QT_TRANSLATE_NOOP(
    "Window", "仅删除时区配置，不会卸载应用。若应用正在运行，本次进程会保持原时区直到退出。")};
inline constexpr WindowText kSandboxNote{QT_TRANSLATE_NOOP("Window", "沙盒应用不支持兼容模式。")};
inline constexpr WindowText kClockCaption{QT_TRANSLATE_NOOP("Window", "配置时区的当前时间")};
inline constexpr WindowText kTimeZoneCardTitle{QT_TRANSLATE_NOOP("Window", "时区")};
inline constexpr WindowText kChangeTimeZone{QT_TRANSLATE_NOOP("Window", "更改时区")};
inline constexpr WindowText kChange{QT_TRANSLATE_NOOP("Window", "更改")};
inline constexpr WindowText kLaunchCardTitle{QT_TRANSLATE_NOOP("Window", "启动方式")};
inline constexpr WindowText kTakeoverExplanation{
    QT_TRANSLATE_NOOP("Window", "检测到普通启动后，先请求应用安全退出，再按配置时区重新启动。")};
// How the desktop's starts of an application go, under the takeover switch.
inline constexpr WindowText kStartsRouted{
    QT_TRANSLATE_NOOP("Window", "从菜单、文件管理器或其他程序通过桌面条目发起的启动，会直接按配置时"
                                "区启动，无需退出再重新启动。")};
inline constexpr WindowText kStartsTakenOver{QT_TRANSLATE_NOOP("Window", "普通启动会被接管。")};
inline constexpr WindowText kStartsTakenOverNotAnEntry{
    QT_TRANSLATE_NOOP("Window", "普通启动会被接管：它不是桌面条目，启动无法直接改道。")};
inline constexpr WindowText kStartsTakenOverUsersOwnEntry{QT_TRANSLATE_NOOP(
    "Window", "普通启动会被接管：你自己保存了这个应用的桌面条目，Meridel 不会擅自改动它。")};
inline QString startsTakenOverNotRouted(const std::string& reason) {
    return QCoreApplication::translate("Window", "普通启动会被接管：桌面条目无法改道（%1）。")
        .arg(QString::fromStdString(reason));
}
inline constexpr WindowText kStartsLeftAlone{
    QT_TRANSLATE_NOOP("Window", "普通启动保持系统时区，不会被接管。")};
inline constexpr WindowText kRouteUsersOwnEntry{QT_TRANSLATE_NOOP("Window", "改道我的条目")};
inline constexpr WindowText kRouteUsersOwnEntryExplanation{
    QT_TRANSLATE_NOOP("Window", "让 Meridel "
                                "的条目代替你的桌面条目，使启动直接按配置时区进行；你的条目会保存副"
                                "本，停止接管或移除应用时原样恢复。")};
inline constexpr WindowText kLocation{QT_TRANSLATE_NOOP("Window", "位置")};
inline constexpr WindowText kClearSearch{QT_TRANSLATE_NOOP("Window", "清除搜索")};
inline constexpr WindowText kShow{QT_TRANSLATE_NOOP("Window", "显示")};
inline constexpr WindowText kRemoveConfiguration{QT_TRANSLATE_NOOP("Window", "移除这项配置")};
inline constexpr WindowText kRemoveEllipsis{QT_TRANSLATE_NOOP("Window", "移除…")};
inline constexpr WindowText kQuitAndRestart{QT_TRANSLATE_NOOP("Window", "退出并重新启动")};
inline constexpr WindowText kLaunchInThisZone{QT_TRANSLATE_NOOP("Window", "按此时区启动")};
inline constexpr WindowText kApplicationId{QT_TRANSLATE_NOOP("Window", "应用 ID")};
inline constexpr WindowText kBundleId{QT_TRANSLATE_NOOP("Window", "Bundle ID")};
inline constexpr WindowText kDingTalkCompatibilityMode{
    QT_TRANSLATE_NOOP("Window", "钉钉网页与日历兼容模式（实验性）")};
inline constexpr WindowText kCompatibilityMode{
    QT_TRANSLATE_NOOP("Window", "网页与日历兼容模式（实验性）")};
inline constexpr WindowText kRemoveQuestion{QT_TRANSLATE_NOOP("Window", "移除 %1？")};

// The application picker.
inline constexpr WindowText kAddedMark{QT_TRANSLATE_NOOP("Window", "已添加")};
inline constexpr WindowText kAddedSuffix{QT_TRANSLATE_NOOP("Window", "（已添加）")};
inline constexpr WindowText kPickerTitle{QT_TRANSLATE_NOOP("Window", "选择要单独设置时区的应用")};
inline constexpr WindowText kSearchApplications{QT_TRANSLATE_NOOP("Window", "搜索应用")};
inline constexpr WindowText kPickerMessage{
    QT_TRANSLATE_NOOP("Window", "目标应用需要从Meridel启动，时区配置才会生效。")};
inline constexpr WindowText kReadingApplications{
    QT_TRANSLATE_NOOP("Window", "正在读取已安装的应用…")};
inline constexpr WindowText kAddFromFile{QT_TRANSLATE_NOOP("Window", "从文件添加…")};
inline constexpr WindowText kNoApplicationsInstalled{
    QT_TRANSLATE_NOOP("Window", "没有找到已安装的应用")};
inline constexpr WindowText kNoApplicationsMatch{QT_TRANSLATE_NOOP("Window", "没有符合搜索的应用")};
inline constexpr WindowText kNoDataFolder{QT_TRANSLATE_NOOP("Window", "找不到用户的数据文件夹。")};
inline constexpr WindowText kFilterAllFiles{QT_TRANSLATE_NOOP("Window", "所有文件 (*)")};
inline constexpr WindowText kFilterDesktopEntries{
    QT_TRANSLATE_NOOP("Window", "桌面启动项 (*.desktop)")};
inline constexpr WindowText kFilterAppImages{
    QT_TRANSLATE_NOOP("Window", "AppImage (*.AppImage *.appimage)")};

// The time zone picker.
inline constexpr WindowText kNoMatchingZoneTitle{QT_TRANSLATE_NOOP("Window", "没有匹配的时区")};
inline constexpr WindowText kNoMatchingZoneCaption{
    QT_TRANSLATE_NOOP("Window", "可搜索城市、地区或 IANA 时区标识符。")};
inline constexpr WindowText kChooseTimeZone{QT_TRANSLATE_NOOP("Window", "选择时区")};
inline constexpr WindowText kSearchZones{
    QT_TRANSLATE_NOOP("Window", "搜索北京、Shanghai 或 UTC+08")};

// The system settings navigator.
inline constexpr WindowText kCannotOpenSystemSettings{
    QT_TRANSLATE_NOOP("Window", "无法打开系统时区设置")};

// Answers on the session bus (the command line prints them).
inline std::string unknownApplication(std::string_view query) {
    return fill(QCoreApplication::translate(
                    "Window", "没有名为“%1”的应用。请用 meridel list 查看已添加的应用。")
                    .toStdString(),
                {query});
}
inline std::string ambiguousApplication(std::string_view query,
                                        const std::vector<std::string>& candidates) {
    const std::string separator = QCoreApplication::translate("Window", "、").toStdString();
    std::string list;
    for (const auto& candidate : candidates)
        list += (list.empty() ? "" : separator) + candidate;
    return fill(QCoreApplication::translate("Window", "“%1”可指多个应用：%2。请改用标识或 ID。")
                    .toStdString(),
                {query, list});
}
inline std::string applicationBusy(std::string_view name) {
    return fill(
        QCoreApplication::translate("Window", "%1 正在启动或退出，请稍后再试。").toStdString(),
        {name});
}
inline std::string takeoverNotSaved(std::string_view problem) {
    return fill(QCoreApplication::translate(
                    "Window", "本次运行已切换，但这项设置未能保存，下次启动 Meridel 时不会保留：%1")
                    .toStdString(),
                {problem});
}
inline std::string applicationRemovedMeanwhile(std::string_view name) {
    return fill(QCoreApplication::translate("Window", "%1 已被移除。").toStdString(), {name});
}

// What screen readers are told as a takeover begins.
inline QString takeoverAnnouncement(const QString& name, const QString& zone) {
    return QCoreApplication::translate("Window", "正在接管 %1 的启动：按 %2 重新启动。")
        .arg(name, zone);
}

// What screen readers say of a row of the list: the application, then its run state.
inline QString accessibleRow(const QString& name, const QString& state) {
    return QCoreApplication::translate("Window", "%1，%2").arg(name, state);
}

} // namespace meridel::ui::texts
