/*
 * Supplies the model's wording in two forms: fixed texts are `Message` constants, and texts with
 * variable parts are functions that hand a pattern and its values to `fill` and return a finished
 * string. The numbers in a pattern refer to the position of the values, so a translation may
 * reorder them but must keep them. Some results are built to go into others: the note for one
 * receipt goes into `ofProcess`, and the description of an ending goes into `endedAtOnce`. Nothing
 * here holds state or decides which text applies; that is left to the callers.
 */
#pragma once

// Every text the model shows the user: alerts, run states, operation failures and the detail's
// compatibility notes, written in Chinese and translated where shown (base/Messages.h). A wording
// change touches this file and the catalogues (scripts/translations).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Messages.h"
#include "services/RunningApplication.h"

namespace meridel::model_texts {

// Run states, in the order of ApplicationRuntimeStatus::Kind.
inline constexpr Message kStatusFailed = MERIDEL_TEXT("Model", "操作失败");
inline constexpr Message kStatusNotRunning = MERIDEL_TEXT("Model", "未运行");
// Claims no more than that the zone was passed in. Whether the application honours it is not known
// from here, and a translation should not promise it.
inline constexpr Message kStatusRunningManaged = MERIDEL_TEXT("Model", "已传入时区配置");
// For a process that runs without the present settings: they reach it through a new start, not
// while it runs.
inline constexpr Message kStatusRunningNeedsRestart = MERIDEL_TEXT("Model", "需重新启动后接管");
inline constexpr Message kStatusQuitting = MERIDEL_TEXT("Model", "正在安全退出…");
inline constexpr Message kStatusLaunching = MERIDEL_TEXT("Model", "正在启动…");
inline constexpr Message kStatusMissing = MERIDEL_TEXT("Model", "应用已移动或删除");

// Alerts of the list and its file.
inline std::string configurationReadFailed(std::string_view description, std::string_view backup) {
    // The two values stand side by side with no separator, so `backup` has to bring its own
    // punctuation, or be empty when there is nothing to add.
    return fill(MERIDEL_TEXT("Model", "读取配置失败：%1%2"), {description, backup});
}
inline std::string configurationSaveFailed(std::string_view description) {
    return fill(MERIDEL_TEXT("Model", "保存配置失败：%1"), {description});
}
inline constexpr Message kRemoveWhileBusy =
    MERIDEL_TEXT("Model", "应用正在启动或退出，请稍后再移除。");
inline std::string sameProgramAsEntry(std::string_view otherName) {
    // `otherName` is the entry already in the list, not the one being added, so that the user can
    // find the duplicate.
    return fill(MERIDEL_TEXT("Model", "这个启动项与已添加的“%1”运行同一个程序，不能重复添加。"),
                {otherName});
}

// Launch operations.
inline constexpr Message kCompatibilityUnsupported =
    MERIDEL_TEXT("Model", "兼容模式目前仅支持钉钉和Meridel Probe。请关闭兼容模式后重试。");
// Ends by saying that the application has not been quit. That is true only if the library is
// looked for before any instance is asked to quit, so the check must stay ahead of that step.
inline constexpr Message kCompatibilityLibraryMissing =
    MERIDEL_TEXT("Model", "找不到网页与日历兼容组件。请使用完整打包的新版Meridel，或关闭兼容模式后"
                          "重试。应用尚未被退出。");
inline std::string quitRefused(std::string_view name) {
    return fill(MERIDEL_TEXT("Model", "%1 拒绝退出。请先在应用内正常退出，再从Meridel启动。"),
                {name});
}
// Differs from a refusal: the application gave no answer in time, perhaps because it is asking
// about unsaved work, so the text tells the user to save first.
inline std::string quitTimedOut(std::string_view name) {
    return fill(MERIDEL_TEXT("Model", "等待 %1 退出超时。请保存工作并手动退出，然后重试。"),
                {name});
}
inline std::string launchFailed(std::string_view name, std::string_view description) {
    return fill(MERIDEL_TEXT("Model", "无法启动 %1：%2"), {name, description});
}
// A program that ended with a failure right after its start: how it ended, and where its error
// output can be read.
inline std::string endedWithStatus(int status) {
    // Makes a fragment without a full stop, because `endedAtOnce` puts it in brackets inside its
    // own sentence.
    return fill(MERIDEL_TEXT("Model", "退出状态 %1"), {std::to_string(status)});
}
inline std::string endedBySignal(std::string_view signal) {
    return fill(MERIDEL_TEXT("Model", "被信号 %1 终止"), {signal});
}
inline std::string endedAtOnce(std::string_view name, std::string_view how,
                               const std::optional<ProgramOutput>& output) {
    // The first sentence stands by itself; where to find the error output is added only when
    // known. For a program Foo and `endedWithStatus(3)` it reads "Foo 启动后随即退出（退出状态 3）。"
    std::string text = fill(MERIDEL_TEXT("Model", "%1 启动后随即退出（%2）。"), {name, how});
    if (output && output->kind == ProgramOutput::Kind::journal)
        text +=
            fill(MERIDEL_TEXT("Model", "错误输出可用“journalctl -t %1”查看。"), {output->location});
    else if (output)
        text += fill(MERIDEL_TEXT("Model", "错误输出记录在 %1。"), {output->location});
    return text;
}

// The detail's compatibility notes.
inline constexpr Message kCompatibilityOffAfterLoading =
    MERIDEL_TEXT("Model", "兼容模式已关闭；请重新启动应用，让已加载的兼容组件退出。");
// Also sets the limit of plain management: the zone is passed in, but embedded web pages and
// calendars may still use another one.
inline constexpr Message kCompatibilityOff = MERIDEL_TEXT(
    "Model", "兼容模式未开启。基础托管仅传入时区配置，部分内嵌网页和日历可能仍使用其他时区。");
inline constexpr Message kCompatibilityRestarting =
    MERIDEL_TEXT("Model", "正在按兼容模式重新启动，启动后将检查组件是否加载。");
inline constexpr Message kCompatibilityAtNextLaunch =
    MERIDEL_TEXT("Model", "兼容模式已配置，将在下次从Meridel启动时加载。");
inline constexpr Message kCompatibilityNeedsRestart =
    MERIDEL_TEXT("Model", "请按当前配置重新启动应用，兼容模式或时区的更改才能生效。");
inline std::string ofProcess(std::int64_t pid, std::string_view note) {
    // For process 812 this gives "进程 812：" followed by the note. Used when several instances run;
    // a lone instance shows its note without the number.
    return fill(MERIDEL_TEXT("Model", "进程 %1：%2"), {std::to_string(pid), note});
}
// What a receipt says, or that none arrived.
inline constexpr Message kReceiptMissing = MERIDEL_TEXT(
    "Model",
    "兼容配置已传入，尚未收到组件加载确认。应用的安全限制可能阻止加载；这不代表网页时区已生效。");
inline std::string receiptReportsError(std::string_view error) {
    return fill(MERIDEL_TEXT("Model", "兼容组件已加载，但报告异常：%1"), {error});
}
// This and the next three texts go from least to most confirmed: library loaded, base zone set,
// waiting for web process pools, zone set for a number of pools.
inline constexpr Message kReceiptWithoutOverride =
    MERIDEL_TEXT("Model", "兼容组件已加载，尚未确认基础时区覆盖。");
inline constexpr Message kReceiptWithoutWebKitHook =
    MERIDEL_TEXT("Model", "兼容组件已加载并设置基础时区；当前版本尚未确认网页兼容接口。");
inline constexpr Message kReceiptWithoutPools = MERIDEL_TEXT(
    "Model", "兼容组件已加载，等待应用创建网页进程池。请打开钉钉网页或日历后检查实际显示。");
inline std::string receiptWithPools(std::int64_t count) {
    // Even the best result reports what was set, not what pages show: a zone dictated by an
    // account or a server may remain, so the text still asks the user to check.
    return fill(MERIDEL_TEXT("Model", "兼容组件已加载，已向 %1 "
                                      "个网页进程池设置时区。具体网页和日历效果仍需在应用内确认；"
                                      "账户或服务器指定的时区可能不受影响。"),
                {std::to_string(count)});
}

} // namespace meridel::model_texts
