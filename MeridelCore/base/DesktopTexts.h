#pragma once

// The texts that speak of the user's desktop rather than of a particular system's own parts (its
// file manager, its dock, its settings window), kept together so that every screen and the
// records say the same. Every other text lives with the code that shows it.

#include "base/Messages.h"

namespace meridel::texts {

using meridel::Message;

// A path that is neither a desktop entry, an AppImage or program, nor an application bundle.
inline constexpr Message kChooseValidApplication =
    MERIDEL_TEXT("Desktop", "请选择一个有效的应用（桌面启动项、AppImage 或 .app）。");
// The alert shown when no date-and-time settings could be opened.
inline constexpr Message kDateAndTimeFallback =
    MERIDEL_TEXT("Desktop", "请在系统设置的“日期与时间”中查看或调整时区。");
// The tooltip of the window's settings command.
inline constexpr Message kOpenDateAndTimeTooltip =
    MERIDEL_TEXT("Desktop", "打开系统的“日期与时间”设置，可在其中调整系统时区。");
// The context menu item and its like that show an application's file.
inline constexpr Message kRevealInFileManager = MERIDEL_TEXT("Desktop", "在文件管理器中显示");
// The title of the detail's takeover switch.
inline constexpr Message kTakeoverSwitchTitle =
    MERIDEL_TEXT("Desktop", "自动接管从应用菜单、终端或文件管理器发起的启动");
// The detail's technical note.
inline constexpr Message kTechnicalNote = MERIDEL_TEXT(
    "Desktop",
    "时区覆盖只对新进程生效，不会修改系统时区。应用若使用服务器时间、独立后台服务或自己的"
    "时区设置，部分界面可能不受影响。");
// The tray menu's item that opens the date-and-time settings.
inline constexpr Message kSystemTimeZoneSettings = MERIDEL_TEXT("Desktop", "系统时区设置…");
// The welcome screen's first step.
inline constexpr Message kWelcomeFirstStep = MERIDEL_TEXT("Desktop", "选择微信、钉钉或其他应用");

} // namespace meridel::texts
