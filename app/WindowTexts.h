#pragma once

// Every text the window and the tray menu show, and Meridel's answers on the session bus. Those
// that name the user's desktop are shared with the records (base/DesktopTexts.h) and reached from
// here too. A wording change touches this file, or that one.

#include <QString>
#include <string>
#include <string_view>

#include "base/DesktopTexts.h"

namespace meridel::ui::texts {

using namespace meridel::texts;

// Buttons shared by the alerts and dialogs.
inline constexpr const char* kOk = "好";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kAdd = "添加";
inline constexpr const char* kRemove = "移除";

// Commands of the window's menu, its toolbar and the tray menu.
inline constexpr const char* kQuitMeridel = "退出Meridel";
inline constexpr const char* kAddApplicationEllipsis = "添加应用…";
inline constexpr const char* kAddApplication = "添加应用";
inline constexpr const char* kRefreshStatuses = "刷新运行状态";
inline constexpr const char* kSystemTimeZoneSettingsCommand = "系统时区设置";
inline constexpr const char* kFileMenu = "文件";
inline constexpr const char* kToolbar = "工具栏";
inline constexpr const char* kLaunchInConfiguredZone = "按配置时区启动";
inline constexpr const char* kStartAtLogin = "登录时启动";
inline constexpr const char* kOpenSettingsEllipsis = "打开设置…";
inline constexpr const char* kServiceLineOn = "正在运行 · 自动接管已开启";
inline constexpr const char* kServiceLinePaused = "正在运行 · 自动接管已暂停";
inline constexpr const char* kTakeoverService = "自动接管服务";
inline constexpr const char* kNoApplicationsYetMenu = "还没有添加应用";
inline constexpr const char* kRestart = "重新启动";
inline constexpr const char* kLaunch = "启动";

// The default action of a failure notification.
inline constexpr const char* kOpenSettingsAction = "打开设置";

// The empty list.
inline constexpr const char* kEmptyListTitle = "还没有受管应用";
inline constexpr const char* kEmptyListCaption = "添加后，从这里按单独配置的时区启动。";

// The service header.
inline constexpr const char* kServiceSwitch = "接管服务";
inline constexpr const char* kServiceOn = "接管服务已开启";
inline constexpr const char* kServicePaused = "接管服务已暂停";
inline constexpr const char* kSystemZoneLine = "系统时区：%1";

// The welcome screen.
inline constexpr const char* kWelcomeTitle = "给指定应用一枚独立时钟";
inline constexpr const char* kAddFirstApplication = "添加第一个应用";
inline constexpr const char* kWelcomeSecondStep = "配置 Asia/Shanghai 等 IANA 时区";
inline constexpr const char* kWelcomeThirdStep = "从窗口或菜单栏按该时区启动";
inline constexpr const char* kWelcomeSentence =
    "系统继续使用 %1，\n只有你添加并通过这里启动的应用使用单独时区。";

// The detail of an application.
inline constexpr const char* kCompatibilityExplanation =
    "开启或关闭后需重新启动应用。兼容组件仅在所选应用中加载，尝试覆盖基础时间与内嵌网页的时区。应用"
    "更新后可能需要关闭此模式。";
inline constexpr const char* kRemoveMessage =
    "仅删除时区配置，不会卸载应用。若应用正在运行，本次进程会保持原时区直到退出。";
inline constexpr const char* kSandboxNote = "沙盒应用不支持兼容模式。";
inline constexpr const char* kClockCaption = "配置时区的当前时间";
inline constexpr const char* kTimeZoneCardTitle = "时区";
inline constexpr const char* kChangeTimeZone = "更改时区";
inline constexpr const char* kChange = "更改";
inline constexpr const char* kLaunchCardTitle = "启动方式";
inline constexpr const char* kTakeoverExplanation =
    "检测到普通启动后，先请求应用安全退出，再按配置时区重新启动。";
inline constexpr const char* kLocation = "位置";
inline constexpr const char* kClearSearch = "清除搜索";
inline constexpr const char* kShow = "显示";
inline constexpr const char* kRemoveConfiguration = "移除这项配置";
inline constexpr const char* kRemoveEllipsis = "移除…";
inline constexpr const char* kQuitAndRestart = "退出并重新启动";
inline constexpr const char* kLaunchInThisZone = "按此时区启动";
inline constexpr const char* kApplicationId = "应用 ID";
inline constexpr const char* kBundleId = "Bundle ID";
inline constexpr const char* kDingTalkCompatibilityMode = "钉钉网页与日历兼容模式（实验性）";
inline constexpr const char* kCompatibilityMode = "网页与日历兼容模式（实验性）";
inline constexpr const char* kRemoveQuestion = "移除 %1？";

// The application picker.
inline constexpr const char* kAddedMark = "已添加";
inline constexpr const char* kAddedSuffix = "（已添加）";
inline constexpr const char* kPickerTitle = "选择要单独设置时区的应用";
inline constexpr const char* kSearchApplications = "搜索应用";
inline constexpr const char* kPickerMessage = "目标应用需要从Meridel启动，时区配置才会生效。";
inline constexpr const char* kReadingApplications = "正在读取已安装的应用…";
inline constexpr const char* kAddFromFile = "从文件添加…";
inline constexpr const char* kNoApplicationsInstalled = "没有找到已安装的应用";
inline constexpr const char* kNoApplicationsMatch = "没有符合搜索的应用";
inline constexpr const char* kNoDataFolder = "找不到用户的数据文件夹。";
inline constexpr const char* kFilterAllFiles = "所有文件 (*)";
inline constexpr const char* kFilterDesktopEntries = "桌面启动项 (*.desktop)";
inline constexpr const char* kFilterAppImages = "AppImage (*.AppImage *.appimage)";

// The time zone picker.
inline constexpr const char* kNoMatchingZoneTitle = "没有匹配的时区";
inline constexpr const char* kNoMatchingZoneCaption = "可搜索城市、地区或 IANA 时区标识符。";
inline constexpr const char* kChooseTimeZone = "选择时区";
inline constexpr const char* kSearchZones = "搜索北京、Shanghai 或 UTC+08";

// The system settings navigator.
inline constexpr const char* kCannotOpenSystemSettings = "无法打开系统时区设置";

// Answers on the session bus (the command line prints them).
inline std::string unknownApplication(std::string_view query) {
    return "没有名为“" + std::string(query) + "”的应用。请用 meridel list 查看已添加的应用。";
}
inline std::string ambiguousApplication(std::string_view query, std::string_view candidates) {
    return "“" + std::string(query) + "”可指多个应用：" + std::string(candidates) +
           "。请改用标识或 ID。";
}
inline std::string applicationBusy(std::string_view name) {
    return std::string(name) + " 正在启动或退出，请稍后再试。";
}
inline std::string applicationRemovedMeanwhile(std::string_view name) {
    return std::string(name) + " 已被移除。";
}

// What screen readers are told as a takeover begins.
inline QString takeoverAnnouncement(const QString& name, const QString& zone) {
    return QString::fromUtf8("正在接管 %1 的启动：按 %2 重新启动。").arg(name, zone);
}

// What screen readers say of a row of the list: the application, then its run state.
inline QString accessibleRow(const QString& name, const QString& state) {
    return name + QString::fromUtf8("，") + state;
}

} // namespace meridel::ui::texts
