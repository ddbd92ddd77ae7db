#include "model/CompatibilityReceipt.h"
#include "model/ModelTexts.h"

#include <nlohmann/json.hpp>

namespace meridel {

std::optional<CompatibilityReceipt> CompatibilityReceipt::decode(std::string_view bytes) {
    using nlohmann::json;
    const json object = json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    const auto member = [&](const char* key) -> const json* {
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };
    const auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        const json* value = member(key);
        if (!value || !value->is_number_integer())
            return std::nullopt;
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value->get<std::int64_t>();
    };
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const json* value = member(key);
        if (!value || !value->is_string())
            return std::nullopt;
        return value->get<std::string>();
    };
    const auto flag = [&](const char* key) -> std::optional<bool> {
        const json* value = member(key);
        if (!value || !value->is_boolean())
            return std::nullopt;
        return value->get<bool>();
    };

    const auto version = integer("version");
    const auto pid = integer("pid");
    const auto bundleIdentifier = text("bundleIdentifier");
    const auto timeZoneIdentifier = text("timeZoneIdentifier");
    const auto token = text("token");
    const auto foundationOverride = flag("foundationOverride");
    const auto webKitHookInstalled = flag("webKitHookInstalled");
    const auto poolCount = integer("webKitPoolOverrideCount");
    if (!version || !pid || !bundleIdentifier || !timeZoneIdentifier || !token ||
        !foundationOverride || !webKitHookInstalled || !poolCount)
        return std::nullopt;
    std::optional<std::string> error;
    if (const json* value = member("error"); value && !value->is_null()) {
        if (!value->is_string())
            return std::nullopt;
        error = value->get<std::string>();
    }
    return CompatibilityReceipt{*version,
                                *pid,
                                *bundleIdentifier,
                                *timeZoneIdentifier,
                                *token,
                                *foundationOverride,
                                *webKitHookInstalled,
                                *poolCount,
                                std::move(error)};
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
