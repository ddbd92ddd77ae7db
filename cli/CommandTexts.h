#pragma once

// Every text the command line prints. Meridel's own answers (an unknown application, a refused
// launch) come from the running Meridel and are printed as they come.

#include <string>
#include <string_view>

namespace meridel::cli::texts {

inline constexpr const char* kUsage =
    "用法：\n"
    "  meridel                            打开Meridel的窗口（未运行时启动Meridel）\n"
    "  meridel open                       同上\n"
    "  meridel list [--json] [--no-start] 列出已添加的应用：名称、标识、时区、运行状态和进程\n"
    "                                     （--identifiers：只列标识，每行一个）\n"
    "  meridel launch <应用> [参数…]      按应用的时区启动或重新启动它；<应用>为名称、标识、ID\n"
    "                                     或位置，参数交给应用的程序\n"
    "  meridel takeover [on|off|toggle]   查看、开启、暂停或切换自动接管\n"
    "  meridel help                       显示本说明\n"
    "\n"
    "未运行时，各命令先在托盘中启动Meridel（--no-start 时不启动）。\n"
    "退出码：0 成功；1 Meridel拒绝或未能完成；2 用法有误；3 无法联系Meridel；4 没有这个应用；\n"
    "5 名称可指多个应用。\n";

inline constexpr const char* kSeeHelp = "用 meridel help 查看用法。";

// Column heads of the list.
inline constexpr const char* kColumnName = "名称";
inline constexpr const char* kColumnIdentifier = "标识";
inline constexpr const char* kColumnZone = "时区";
inline constexpr const char* kColumnState = "状态";
inline constexpr const char* kColumnProcesses = "进程";
inline constexpr const char* kNoApplications = "尚未添加应用。";
inline constexpr const char* kTakeoverOn = "自动接管已开启";
inline constexpr const char* kTakeoverOff = "自动接管已暂停";

inline std::string unknownCommand(std::string_view command) {
    return "未知的命令“" + std::string(command) + "”。";
}
inline std::string unknownOption(std::string_view option) {
    return "未知的选项“" + std::string(option) + "”。";
}
inline constexpr const char* kLaunchWithoutApplication =
    "launch 需要一个应用：名称、标识、ID或位置。";
inline std::string unknownTakeoverSwitch(std::string_view word) {
    return "takeover 只接受 on、off 或 toggle，而不是“" + std::string(word) + "”。";
}
inline std::string noSessionBus(std::string_view why) {
    return "无法连接会话总线：" + std::string(why);
}
inline constexpr const char* kNotRunning = "Meridel未在运行。";
inline std::string cannotStart(std::string_view why) {
    return "无法启动Meridel：" + std::string(why);
}
inline constexpr const char* kDidNotAnswer = "Meridel已启动，但未在总线上应答。";
inline std::string busFailure(std::string_view why) {
    return "与Meridel通信失败：" + std::string(why);
}
inline constexpr const char* kProgramMissing = "找不到Meridel的程序（应与本命令在同一文件夹）。";

} // namespace meridel::cli::texts
