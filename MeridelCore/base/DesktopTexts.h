#pragma once

// The texts that speak of the user's desktop rather than of a particular system's own parts (its
// file manager, its dock, its settings window), kept together so that every screen and the
// records say the same. Every other text lives with the code that shows it.

namespace meridel::texts {

// A path that is neither a desktop entry, an AppImage or program, nor an application bundle.
inline constexpr const char* kChooseValidApplication =
    "请选择一个有效的应用（桌面启动项、AppImage 或 .app）。";
// The alert shown when no date-and-time settings could be opened.
inline constexpr const char* kDateAndTimeFallback = "请在系统设置的“日期与时间”中查看或调整时区。";
// The tooltip of the window's settings command.
inline constexpr const char* kOpenDateAndTimeTooltip =
    "打开系统的“日期与时间”设置，可在其中调整系统时区。";
// The context menu item and its like that show an application's file.
inline constexpr const char* kRevealInFileManager = "在文件管理器中显示";
// The title of the detail's takeover switch.
inline constexpr const char* kTakeoverSwitchTitle =
    "自动接管从应用菜单、终端或文件管理器发起的启动";
// The detail's technical note.
inline constexpr const char* kTechnicalNote =
    "时区覆盖只对新进程生效，不会修改系统时区。应用若使用服务器时间、独立后台服务或自己的"
    "时区设置，部分界面可能不受影响。";
// The tray menu's item that opens the date-and-time settings.
inline constexpr const char* kSystemTimeZoneSettings = "系统时区设置…";
// The welcome screen's first step.
inline constexpr const char* kWelcomeFirstStep = "选择微信、钉钉或其他应用";

} // namespace meridel::texts
