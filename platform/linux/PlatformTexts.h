#pragma once

// Every text the Linux platform gives the user: the problems of its files and folders, the
// entries it writes, and why a launch could not start. The window shows them as they are.

#include <string>

#include "base/Messages.h"

namespace meridel::linux_platform::texts {

using meridel::Message;

// The preferences file.
inline std::string preferencesSetAside(const std::string& asideName) {
    return fill(MERIDEL_TEXT("Platform", "偏好设置文件已损坏，已另存为 %1。"), {asideName});
}
inline constexpr Message kPreferencesNotSetAside =
    MERIDEL_TEXT("Platform", "偏好设置文件已损坏，且无法另存；修改设置前原文件会保持不变。");
inline constexpr Message kNoPreferencesFolder =
    MERIDEL_TEXT("Platform", "找不到用户的配置文件夹，无法保存偏好设置。");

// Meridel's private folders (the receipts').
inline std::string folderIsALink(const std::string& folder) {
    return fill(MERIDEL_TEXT("Platform", "无法使用文件夹“%1”：它是指向别处的符号链接。"), {folder});
}
inline std::string folderOfAnotherUser(const std::string& folder) {
    return fill(MERIDEL_TEXT("Platform", "无法使用文件夹“%1”：它属于其他用户。"), {folder});
}

// Where an installed application comes from, in the picker.
inline constexpr Message kUserSource = MERIDEL_TEXT("Platform", "用户");
inline constexpr Message kSystemSource = MERIDEL_TEXT("Platform", "系统");

// The entry Meridel writes for a program added from a file.
inline constexpr Message kProgramPathNotAbsolute =
    MERIDEL_TEXT("Platform", "程序的路径必须是绝对路径。");
inline constexpr Message kProgramPathWithControlCharacters =
    MERIDEL_TEXT("Platform", "程序的路径含有控制字符，无法写入启动项。");
inline constexpr Message kNotAProgram = MERIDEL_TEXT("Platform", "这个文件不是可以运行的程序。");
inline std::string entryFolderNotCreated(const std::string& reason) {
    return fill(MERIDEL_TEXT("Platform", "无法创建启动项文件夹：%1"), {reason});
}
inline std::string entryNotWritten(const std::string& reason) {
    return fill(MERIDEL_TEXT("Platform", "无法写入启动项：%1"), {reason});
}
inline constexpr Message kNoFreeEntryName =
    MERIDEL_TEXT("Platform", "无法为这个程序找到可用的启动项文件名。");

// The entries Meridel routes the desktop's starts through.
inline std::string desktopIdTaken(const std::string& holder) {
    return fill(MERIDEL_TEXT("Platform", "桌面会以这个条目 ID 启动另一个条目：%1"), {holder});
}

// Starting at login.
inline constexpr Message kNoConfigurationFolder =
    MERIDEL_TEXT("Platform", "找不到用户的配置文件夹。");
inline std::string autostartFolderNotCreated(const std::string& reason) {
    return fill(MERIDEL_TEXT("Platform", "无法创建自启动文件夹：%1"), {reason});
}
inline std::string autostartNotWritten(const std::string& reason) {
    return fill(MERIDEL_TEXT("Platform", "无法写入自启动项：%1"), {reason});
}
inline std::string autostartNotRemoved(const std::string& reason) {
    return fill(MERIDEL_TEXT("Platform", "无法删除自启动项：%1"), {reason});
}
// The Comment of Meridel's autostart entry, which session settings show.
inline constexpr Message kAutostartComment = MERIDEL_TEXT("Platform", "让指定应用使用独立时区");

// Launching.
inline constexpr Message kEntryWithoutCommand =
    MERIDEL_TEXT("Platform", "这个启动项没有可以运行的命令。");
inline std::string unknownAction(const std::string& action) {
    return fill(MERIDEL_TEXT("Platform", "这个启动项没有名为“%1”的操作。"), {action});
}
inline std::string noBusService(const std::string& name) {
    return fill(MERIDEL_TEXT("Platform", "找不到这个应用的会话总线服务“%1”。"), {name});
}
inline constexpr Message kBundleWithoutExecutable =
    MERIDEL_TEXT("Platform", "应用的 Info.plist 没有指明可执行文件。");

} // namespace meridel::linux_platform::texts
