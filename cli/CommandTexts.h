#pragma once

// Every text the command line prints. Meridel's own answers (an unknown application, a refused
// launch) come from the running Meridel and are printed as they come.

#include <string>
#include <string_view>

#include "base/Messages.h"

namespace meridel::cli::texts {

using meridel::Message;

inline constexpr Message kUsage = MERIDEL_TEXT(
    "CommandLine",
    "用法：\n"
    "  meridel                            打开Meridel的窗口（未运行时启动Meridel）\n"
    "  meridel open                       同上\n"
    "  meridel list [--json] [--no-start] 列出已添加的应用：名称、标识、时区、运行状态和进程\n"
    "                                     （--identifiers：只列标识，每行一个）\n"
    "  meridel launch <应用> [参数…]      按应用的时区启动或重新启动它；<应用>为名称、标识、ID\n"
    "                                     或位置，参数交给应用的程序\n"
    "  meridel takeover [on|off|toggle]   查看、开启、暂停或切换自动接管\n"
    "  meridel start <应用> [--action 操作] -- [文件…]\n"
    "                                     像桌面条目那样按应用的时区启动它，不退出任何程序\n"
    "                                     （Meridel改道的桌面条目用它）\n"
    "  meridel routes [--remove]          列出Meridel改道的桌面条目；--remove 删除它们并恢复\n"
    "                                     原来的条目（卸载前用）\n"
    "  meridel help                       显示本说明\n"
    "\n"
    "未运行时，各命令先在托盘中启动Meridel（--no-start 时不启动）。\n"
    "退出码：0 成功；1 Meridel拒绝或未能完成；2 用法有误；3 无法联系Meridel；4 没有这个应用；\n"
    "5 名称可指多个应用；6 Meridel在应答前结束（启动可能已发生）。\n");

// main prints this straight after the parser's error, with no space or line break between the two.
inline constexpr Message kSeeHelp = MERIDEL_TEXT("CommandLine", "用 meridel help 查看用法。");

// Column heads of the list.
inline constexpr Message kColumnName = MERIDEL_TEXT("CommandLine", "名称");
inline constexpr Message kColumnIdentifier = MERIDEL_TEXT("CommandLine", "标识");
inline constexpr Message kColumnZone = MERIDEL_TEXT("CommandLine", "时区");
inline constexpr Message kColumnState = MERIDEL_TEXT("CommandLine", "状态");
inline constexpr Message kColumnProcesses = MERIDEL_TEXT("CommandLine", "进程");
inline constexpr Message kNoApplications = MERIDEL_TEXT("CommandLine", "尚未添加应用。");
inline constexpr Message kTakeoverOn = MERIDEL_TEXT("CommandLine", "自动接管已开启");
inline constexpr Message kTakeoverOff = MERIDEL_TEXT("CommandLine", "自动接管已暂停");

inline std::string unknownCommand(std::string_view command) {
    return fill(MERIDEL_TEXT("CommandLine", "未知的命令“%1”。"), {command});
}
inline std::string unknownOption(std::string_view option) {
    return fill(MERIDEL_TEXT("CommandLine", "未知的选项“%1”。"), {option});
}
inline constexpr Message kStartWithoutApplication =
    MERIDEL_TEXT("CommandLine", "start 需要一个应用：名称、标识、ID或位置。");
inline constexpr Message kActionWithoutName =
    MERIDEL_TEXT("CommandLine", "--action 需要启动项中一个操作的名称。");
inline std::string serviceDidNotAppear(std::string_view name) {
    return fill(MERIDEL_TEXT("CommandLine", "程序已启动，但未在会话总线上取得名称“%1”。"), {name});
}
inline constexpr Message kBusServiceWithoutName =
    MERIDEL_TEXT("CommandLine", "--bus-service 需要应用的会话总线名称。");
inline constexpr Message kLaunchWithoutApplication =
    MERIDEL_TEXT("CommandLine", "launch 需要一个应用：名称、标识、ID或位置。");
inline std::string applicationNotText(std::string_view shown) {
    return fill(
        MERIDEL_TEXT("CommandLine", "“%1”不是有效的UTF-8文本，不能是应用的名称、标识、ID或位置。"),
        {shown});
}
inline std::string argumentNotText(std::string_view shown) {
    return fill(MERIDEL_TEXT("CommandLine",
                             "参数“%1”既不是有效的UTF-8文本，也不是现有的文件，无法交给应用。"),
                {shown});
}
inline std::string unknownTakeoverSwitch(std::string_view word) {
    return fill(MERIDEL_TEXT("CommandLine", "takeover 只接受 on、off 或 toggle，而不是“%1”。"),
                {word});
}
inline std::string noSessionBus(std::string_view why) {
    return fill(MERIDEL_TEXT("CommandLine", "无法连接会话总线：%1"), {why});
}
inline constexpr Message kNotRunning = MERIDEL_TEXT("CommandLine", "Meridel未在运行。");
inline std::string cannotStart(std::string_view why) {
    return fill(MERIDEL_TEXT("CommandLine", "无法启动Meridel：%1"), {why});
}
inline constexpr Message kDidNotAnswer =
    MERIDEL_TEXT("CommandLine", "Meridel已启动，但未在总线上应答。");
inline constexpr Message kEndedBeforeAnswer =
    MERIDEL_TEXT("CommandLine", "Meridel在应答前已结束，应用可能已经启动。");
inline std::string busFailure(std::string_view why) {
    return fill(MERIDEL_TEXT("CommandLine", "与Meridel通信失败：%1"), {why});
}
inline constexpr Message kProgramMissing =
    MERIDEL_TEXT("CommandLine", "找不到Meridel的程序（应与本命令在同一文件夹）。");

} // namespace meridel::cli::texts
