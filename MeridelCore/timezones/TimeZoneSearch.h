#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "timezones/TimezoneCatalog.h"
#include "timezones/TimezoneChoice.h"

namespace meridel {

// The time zone picker's search: which choices a typed text finds. A choice is found when its
// search text ("name identifier offset cities aliases") contains the query, both folded: case
// folded and diacritics removed, so "beijing", "BEIJING" and "北京" find Asia/Shanghai, "são"
// finds America/Sao_Paulo, and "奥克兰" or "Auckland" (its city) finds Pacific/Auckland. There
// is no ranking: the found choices keep their order.
class TimeZoneSearch {
public:
    // Extra words searched for a few zones, by identifier.
    static const std::map<std::string, std::string, std::less<>>& aliases();

    // Folds with the case rules of `locale` (the dotted and dotless i of Turkish and
    // Azerbaijani), by default the user's locale, and searches the cities named in
    // `cityLocale` and in English, by default in the display locale of the zones' names.
    TimeZoneSearch();
    explicit TimeZoneSearch(const icu::Locale& locale,
                            const icu::Locale& cityLocale = TimezoneCatalog::displayLocale());

    // The choices that `query` finds, in their order; all of them when `query` is empty or white
    // space alone. The query is folded as typed: a leading space is part of it, and matches the
    // space before the identifier.
    std::vector<TimezoneChoice> filter(const std::vector<TimezoneChoice>& choices,
                                       std::string_view query) const;

    // The same with the search texts folded beforehand: `foldedTexts` is foldedSearchTexts()
    // of `choices`. A list searched keystroke after keystroke folds its texts once.
    std::vector<TimezoneChoice> filter(const std::vector<TimezoneChoice>& choices,
                                       const std::vector<icu::UnicodeString>& foldedTexts,
                                       std::string_view query) const;

    // Each choice's search text folded, in order.
    std::vector<icu::UnicodeString>
    foldedSearchTexts(const std::vector<TimezoneChoice>& choices) const;

    // Case folded, then decomposed with the combining marks removed.
    icu::UnicodeString fold(std::string_view text) const;

    // "localizedName identifier offsetText cities aliases", the parts a zone has joined with
    // single spaces: "新西兰时间 Pacific/Auckland UTC+13:00 奥克兰 Auckland".
    std::string searchText(const TimezoneChoice& choice) const;

    // True when every character is white space or a line break (Unicode's White_Space).
    static bool isBlank(std::string_view text);

private:
    uint32_t caseOptions_;
    icu::Locale cityLocale_;
};

} // namespace meridel
