// Compatibility receipts: what the library reported from inside each compatibility-mode
// instance, turned into the text of the detail pane.
#include "model/CompatibilityReceipt.h"
#include "model/MeridelModel.h"

namespace meridel {

namespace {

const std::string kFallback =
    "兼容配置已传入，尚未收到组件加载确认。应用的安全限制可能阻止加载；这不代表网页时区已生效。";

} // namespace

std::string MeridelModel::receiptCheck(const RunningApplicationPointer& instance,
                                       const ManagedApplication& application) const {
    const auto entry = managedProcessConfigurations_.find(instance->processIdentifier());
    if (entry == managedProcessConfigurations_.end() || !entry->second.compatibilityReportToken)
        return kFallback;
    const Uuid& token = *entry->second.compatibilityReportToken;
    const auto file = compatibilityReportURL(token);

    const auto bytes = services_.workspace.readSmallFile(file, CompatibilityReceipt::kMaximumSize);
    if (!bytes)
        return kFallback;
    const auto receipt = CompatibilityReceipt::decode(*bytes);
    if (!receipt || receipt->version != 1 || receipt->pid != instance->processIdentifier() ||
        receipt->bundleIdentifier != application.bundleIdentifier ||
        receipt->timeZoneIdentifier != application.timeZoneIdentifier ||
        receipt->token != token.toString() || receipt->webKitPoolOverrideCount < 0)
        return kFallback;
    return receipt->statusMessage();
}

void MeridelModel::refreshCompatibilityMessages() {
    std::map<Uuid, std::string> messages;
    for (const auto& application : applications_) {
        if (!supportsCompatibilityMode(application))
            continue;
        const auto instances = runningApplications(application);
        std::string text;
        if (!application.usesCompatibilityMode) {
            const bool loaded =
                std::any_of(instances.begin(), instances.end(), [&](const auto& instance) {
                    const auto entry =
                        managedProcessConfigurations_.find(instance->processIdentifier());
                    return entry != managedProcessConfigurations_.end() &&
                           entry->second.usesCompatibilityMode;
                });
            text = loaded ? "兼容模式已关闭；请重新启动应用，让已加载的兼容组件退出。"
                          : "兼容模式未开启。基础托管仅传入时区配置，部分内嵌网页和日历可能仍使用其"
                            "他时区。";
        } else if (status(application.id).isBusy()) {
            text = "正在按兼容模式重新启动，启动后将检查组件是否加载。";
        } else if (instances.empty()) {
            text = "兼容模式已配置，将在下次从Meridel启动时加载。";
        } else if (std::any_of(instances.begin(), instances.end(), [&](const auto& instance) {
                       const auto entry =
                           managedProcessConfigurations_.find(instance->processIdentifier());
                       return entry == managedProcessConfigurations_.end() ||
                              entry->second.timeZoneIdentifier != application.timeZoneIdentifier ||
                              !entry->second.usesCompatibilityMode;
                   })) {
            text = "请按当前配置重新启动应用，兼容模式或时区的更改才能生效。";
        } else if (instances.size() == 1) {
            text = receiptCheck(instances.front(), application);
        } else {
            for (std::size_t i = 0; i < instances.size(); ++i) {
                if (i > 0)
                    text += "\n";
                text += "进程 " + std::to_string(instances[i]->processIdentifier()) + "：" +
                        receiptCheck(instances[i], application);
            }
        }
        messages.emplace(application.id, std::move(text));
    }
    if (messages != compatibilityMessages_)
        assign(Property::compatibilityMessages, compatibilityMessages_, std::move(messages));
}

} // namespace meridel
