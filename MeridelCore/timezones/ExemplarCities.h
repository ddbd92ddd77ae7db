#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <unicode/locid.h>

namespace meridel {

// The cities ICU names the zones after ("奥克兰" for Pacific/Auckland in Chinese, "Auckland" in
// English), which the zone search finds zones by. Reading them costs ICU milliseconds, so the
// cities of one locale are gathered once and shared by every search made in that locale.
class ExemplarCities {
public:
    // The cities in `locale`, gathered at the first call for it and kept from then on.
    static const ExemplarCities& of(const icu::Locale& locale);

    // Gathers the city of every zone ICU knows, under each of the zone's identifiers (ICU's
    // canonical "Asia/Katmandu" and the database's "Asia/Kathmandu" alike).
    explicit ExemplarCities(const icu::Locale& locale);

    // "奥克兰 Auckland": the zone's city in the locale, then in English, each unless
    // `identifier` spells it already ("奥克兰" for Pacific/Auckland); empty for a zone named
    // after no city (UTC) and for one ICU does not know.
    std::string_view words(std::string_view identifier) const;

private:
    std::map<std::string, std::string, std::less<>> words_;
};

} // namespace meridel
