#include "timezones/TimeZoneNamer.h"

#include <unicode/timezone.h>

namespace meridel {

TimeZoneNamer::TimeZoneNamer(const icu::Locale& locale, std::filesystem::path zoneinfoFolder)
    : zoneinfoFolder_(std::move(zoneinfoFolder)) {
    UErrorCode status = U_ZERO_ERROR;
    format_.reset(icu::TimeZoneFormat::createInstance(locale, status));
    if (U_FAILURE(status))
        format_.reset();
}

TimezoneChoice TimeZoneNamer::choice(std::string_view identifier,
                                     std::chrono::system_clock::time_point date) const {
    const auto zone = makeTimeZone(identifier, zoneinfoFolder_);
    const UDate moment = static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());

    TimezoneChoice choice;
    choice.identifier = std::string(identifier);

    // The generic name ("vvvv"): ICU's own generic name of the zone, else its generic location
    // form ("英国时间"). Where ICU has neither it falls back to a GMT offset text, which is not
    // a name; the identifier stands in then.
    if (format_) {
        icu::UnicodeString generic;
        icu::UnicodeString gmt;
        format_->format(UTZFMT_STYLE_GENERIC_LONG, *zone, moment, generic, nullptr);
        format_->format(UTZFMT_STYLE_LOCALIZED_GMT, *zone, moment, gmt, nullptr);
        if (!generic.isEmpty() && generic != gmt)
            generic.toUTF8String(choice.localizedName);
    }
    if (choice.localizedName.empty())
        choice.localizedName = choice.identifier;

    int32_t rawOffset = 0;
    int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(moment, false, rawOffset, dstOffset, status);
    if (U_FAILURE(status))
        rawOffset = dstOffset = 0;
    choice.offsetText = formatUtcOffset((rawOffset + dstOffset) / 1000);
    return choice;
}

} // namespace meridel
