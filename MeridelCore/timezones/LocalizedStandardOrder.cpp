/*
 * Orders texts by an ICU collator that is set up once in the constructor. collate reports the
 * collator's verdict alone, while compare goes on to the bytes when that verdict is a tie or
 * cannot be had. Copies of an order share the one collator, which is const once stored.
 */
#include "timezones/LocalizedStandardOrder.h"

#include <string_view>

namespace meridel {

LocalizedStandardOrder::LocalizedStandardOrder()
    : LocalizedStandardOrder(icu::Locale::getDefault()) {}

LocalizedStandardOrder::LocalizedStandardOrder(const icu::Locale& requested) {
    // Under the C/POSIX locale ICU picks en_US_POSIX, whose collation is code-point order with
    // upper case first; the root collation is the neutral order a person expects.
    const icu::Locale locale =
        std::string_view(requested.getVariant()) == "POSIX" ? icu::Locale::getRoot() : requested;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // A locale that yields no collator falls back to the root order; collator_ stays null only if
    // that fails too.
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (collator) {
        // Secondary strength ignores case but keeps accents apart, as the Finder does.
        collator->setStrength(icu::Collator::SECONDARY);
        status = U_ZERO_ERROR;
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    collator_ = std::move(collator);
}

int LocalizedStandardOrder::collate(std::string_view a, std::string_view b) const {
    // With no collator every pair ties, so a stable sort leaves its input as it was.
    if (!collator_)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status) || result == UCOL_EQUAL)
        return 0;
    return result == UCOL_LESS ? -1 : 1;
}

int LocalizedStandardOrder::compare(std::string_view a, std::string_view b) const {
    if (collator_) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator_->compareUTF8(
            icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        // A failed comparison is treated like a tie and settled below.
        if (U_SUCCESS(status) && result != UCOL_EQUAL)
            return result == UCOL_LESS ? -1 : 1;
    }
    // "abc" and "ABC" tie in the collator, then 0x61 against 0x41 puts "ABC" first. Only texts
    // with identical bytes give 0.
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

} // namespace meridel
