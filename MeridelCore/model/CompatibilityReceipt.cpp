/*
 * Turns the bytes of a receipt into a struct, and the struct into one text for the user. Decoding
 * is all or nothing: a table pairs each JSON key with the field it fills, and a problem with one
 * of them discards the whole receipt.
 */
#include "model/CompatibilityReceipt.h"
#include "base/CompatibilityContract.h"
#include "model/ModelTexts.h"
#include "storage/JsonFields.h"

#include <nlohmann/json.hpp>

namespace meridel {

std::optional<CompatibilityReceipt> CompatibilityReceipt::decode(std::string_view bytes) {
    using nlohmann::json;
    using namespace json_fields;
    using R = CompatibilityReceipt;
    // The false turns exceptions off: malformed bytes give a discarded value, which the check
    // below catches.
    const json object = json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    CompatibilityReceipt receipt;
    using namespace contract;
    const auto problem = read<R>(
        object, receipt,
        {integer(kReceiptVersion, &R::version), integer(kReceiptPid, &R::pid),
         text(kReceiptBundleIdentifier, &R::bundleIdentifier),
         text(kReceiptTimeZoneIdentifier, &R::timeZoneIdentifier), text(kReceiptToken, &R::token),
         flag(kReceiptFoundationOverride, &R::foundationOverride),
         flag(kReceiptWebKitHookInstalled, &R::webKitHookInstalled),
         integer(kReceiptWebKitPoolOverrideCount, &R::webKitPoolOverrideCount),
         optionalText(kReceiptError, &R::error), optionalText(kReceiptExecutable, &R::executable)});
    if (problem)
        return std::nullopt;
    return receipt;
}

std::string CompatibilityReceipt::statusMessage() const {
    // The first match wins, so a receipt with a non-empty error and 3 pool overrides reports the
    // error. An empty error text counts as none.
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
