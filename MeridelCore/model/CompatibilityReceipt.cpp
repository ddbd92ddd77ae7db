#include "model/CompatibilityReceipt.h"
#include "model/ModelTexts.h"
#include "storage/JsonFields.h"

#include <nlohmann/json.hpp>

namespace meridel {

std::optional<CompatibilityReceipt> CompatibilityReceipt::decode(std::string_view bytes) {
    using nlohmann::json;
    using namespace json_fields;
    using R = CompatibilityReceipt;
    const json object = json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    CompatibilityReceipt receipt;
    const auto problem =
        read<R>(object, receipt,
                {integer("version", &R::version), integer("pid", &R::pid),
                 text("bundleIdentifier", &R::bundleIdentifier),
                 text("timeZoneIdentifier", &R::timeZoneIdentifier), text("token", &R::token),
                 flag("foundationOverride", &R::foundationOverride),
                 flag("webKitHookInstalled", &R::webKitHookInstalled),
                 integer("webKitPoolOverrideCount", &R::webKitPoolOverrideCount),
                 optionalText("error", &R::error)});
    if (problem)
        return std::nullopt;
    return receipt;
}

std::string CompatibilityReceipt::statusMessage() const {
    if (error && !error->empty())
        return model_texts::receiptReportsError(*error);
    if (!foundationOverride)
        return model_texts::kReceiptWithoutOverride;
    if (!webKitHookInstalled)
        return model_texts::kReceiptWithoutWebKitHook;
    if (webKitPoolOverrideCount == 0)
        return model_texts::kReceiptWithoutPools;
    return model_texts::receiptWithPools(webKitPoolOverrideCount);
}

} // namespace meridel
