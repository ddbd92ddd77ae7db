/*
 * Writes UTC offsets as text, builds a choice through a TimeZoneNamer and hashes choices for
 * unordered containers.
 */
#include "timezones/TimezoneChoice.h"

#include <cstdio>
#include <cstdlib>

#include "timezones/TimeZoneNamer.h"

namespace meridel {

std::string formatUtcOffset(int offsetSeconds) {
    // The sign comes from the original value and the digits from the absolute one: -12600 gives 3
    // hours and 1800 / 60 = 30 minutes, "UTC−03:30".
    const int absolute = std::abs(offsetSeconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "UTC%s%02d:%02d", offsetSeconds >= 0 ? "+" : "\u2212",
                  absolute / 3600, (absolute % 3600) / 60);
    return buffer;
}

TimezoneChoice TimezoneChoice::make(std::string_view identifier, const icu::Locale& locale,
                                    std::chrono::system_clock::time_point date) {
    return TimeZoneNamer(locale).choice(identifier, date);
}

} // namespace meridel

std::size_t std::hash<meridel::TimezoneChoice>::operator()(
    const meridel::TimezoneChoice& choice) const noexcept {
    // Covers the same three fields as operator==, so equal choices hash alike; a field added there
    // belongs here too.
    std::size_t seed = 0;
    for (const auto* field : {&choice.identifier, &choice.localizedName, &choice.offsetText})
        seed ^=
            std::hash<std::string>{}(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
