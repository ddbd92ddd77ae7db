#include "timezones/LocalTimeText.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include <unicode/dtptngen.h>

#include "timezones/TimezoneCatalog.h"

namespace meridel {

namespace {

// The designed texts, for Chinese: "HH:mm:ss" and "2025年1月15日 星期三 · 中国标准时间".
constexpr const char16_t* kTimePattern = u"HH:mm:ss";
constexpr const char16_t* kDatePattern = u"yyyy年M月d日 EEEE · zzzz";

// The patterns of the display locale: the designed ones for Chinese, else the locale's own
// order of a full date with its weekday, and of a time with seconds (12 or 24 hours as the
// locale has it), each date followed by the zone's full name.
icu::UnicodeString pattern(const char16_t* designed, const char16_t* skeleton,
                           const char16_t* suffix) {
    const icu::Locale& locale = TimezoneCatalog::displayLocale();
    if (std::string_view(locale.getLanguage()) == "zh")
        return designed;
    // Worked out once per locale and skeleton: making the generator costs milliseconds, and
    // every clock of the window asks.
    static std::mutex mutex;
    static std::map<std::pair<std::string, const char16_t*>, icu::UnicodeString> found;
    const std::lock_guard lock(mutex);
    const auto key = std::pair(std::string(locale.getName()), skeleton);
    if (const auto known = found.find(key); known != found.end())
        return known->second;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return designed;
    const icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return designed;
    return found[key] = best + suffix;
}

// A formatter of `pattern` in the display locale, showing `zone`; none when ICU has no data.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const icu::UnicodeString& pattern,
                                                     const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter =
        std::make_unique<icu::SimpleDateFormat>(pattern, TimezoneCatalog::displayLocale(), status);
    if (U_FAILURE(status))
        return nullptr;
    formatter->setTimeZone(zone);
    return formatter;
}

icu::UnicodeString timePattern() {
    return pattern(kTimePattern, u"jmmss", u"");
}

icu::UnicodeString datePattern() {
    return pattern(kDatePattern, u"yMMMMEEEEd", u" · zzzz");
}

std::string format(const icu::SimpleDateFormat* formatter,
                   std::chrono::system_clock::time_point date) {
    if (!formatter)
        return {};
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace

LocalTimeText::LocalTimeText(const icu::TimeZone& zone)
    : zone_(zone.clone()), date_(makeFormatter(datePattern(), zone)) {
    // The time of day is worked out here where the locale shows it as the designed "HH:mm:ss";
    // a locale with another form (a 12-hour clock) gets a formatter.
    const auto time = timePattern();
    if (time != icu::UnicodeString(kTimePattern))
        time_ = makeFormatter(time, zone);
}

std::string LocalTimeText::time(std::chrono::system_clock::time_point date) const {
    using namespace std::chrono;
    if (time_)
        return format(time_.get(), date);
    const auto utc = floor<milliseconds>(date);
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(static_cast<UDate>(utc.time_since_epoch().count()), false, raw, daylight,
                     status);
    if (U_FAILURE(status))
        raw = daylight = 0;
    // The local second of the day: offsets may hold seconds (local mean times), and moments
    // before 1970 are negative, hence the floors.
    const auto local = utc + milliseconds(std::int64_t{raw} + daylight);
    const auto second = floor<seconds>(local) - floor<days>(local);
    const hh_mm_ss<seconds> parts(second);
    std::string text;
    for (const auto field : {parts.hours().count(), parts.minutes().count(),
                             static_cast<long>(parts.seconds().count())}) {
        if (!text.empty())
            text += ':';
        text += static_cast<char>('0' + field / 10);
        text += static_cast<char>('0' + field % 10);
    }
    return text;
}

std::string LocalTimeText::date(std::chrono::system_clock::time_point date) const {
    return format(date_.get(), date);
}

std::string formattedTime(std::chrono::system_clock::time_point date, const icu::TimeZone& zone) {
    return format(makeFormatter(timePattern(), zone).get(), date);
}

std::string formattedDate(std::chrono::system_clock::time_point date, const icu::TimeZone& zone) {
    return format(makeFormatter(datePattern(), zone).get(), date);
}

} // namespace meridel
