#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

#include "timezones/TimezoneChoice.h"

namespace meridel {

// The zones a person can choose from, ordered for the picker. Holds no state: every call
// computes its result afresh from the platform's time zone database.
class TimezoneCatalog {
public:
    static constexpr std::array<std::string_view, 11> preferredIdentifiers{"Asia/Shanghai",
                                                                           "Asia/Hong_Kong",
                                                                           "Asia/Tokyo",
                                                                           "Asia/Singapore",
                                                                           "Europe/London",
                                                                           "Europe/Paris",
                                                                           "America/New_York",
                                                                           "America/Chicago",
                                                                           "America/Denver",
                                                                           "America/Los_Angeles",
                                                                           "UTC"};

    // The locale the texts were designed in: Simplified Chinese as used in China.
    static constexpr const char* kDesignedLocale = "zh_Hans_CN";

    // The locale of every name, date and time shown on screen: the designed one until the
    // program sets the user's at start, before other threads run.
    static const icu::Locale& displayLocale();
    static void setDisplayLocale(const icu::Locale& locale);

    // Every zone the database lists: the preferred ones first in their list's order, then by
    // offset text in code-point order ("+" before U+2212), equal offsets by identifier in the
    // localized standard order.
    static std::vector<TimezoneChoice> allChoices(const icu::Locale& locale,
                                                  std::chrono::system_clock::time_point date);

    // Puts choices in the list's order (stable): preferred identifiers first, by their position;
    // then by offset text, code point by code point; equal offsets by identifier in the
    // localized standard order.
    static void sortChoices(std::vector<TimezoneChoice>& choices);

    // "中国标准时间 · UTC+08:00": the name and offset now, in the display locale.
    static std::string displayName(std::string_view identifier);
};

} // namespace meridel
