#include "timezones/LocalTimeText.h"

#include <unicode/smpdtfmt.h>

#include "timezones/TimezoneCatalog.h"

namespace meridel {

namespace {

std::string format(std::chrono::system_clock::time_point date, const icu::TimeZone& zone,
                   const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString(pattern), TimezoneCatalog::displayLocale(),
                                    status);
    if (U_FAILURE(status))
        return {};
    formatter.setTimeZone(zone);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter.format(static_cast<UDate>(milliseconds), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace

std::string formattedTime(std::chrono::system_clock::time_point date, const icu::TimeZone& zone) {
    return format(date, zone, u"HH:mm:ss");
}

std::string formattedDate(std::chrono::system_clock::time_point date, const icu::TimeZone& zone) {
    return format(date, zone, u"yyyy年M月d日 EEEE · zzzz");
}

} // namespace meridel
