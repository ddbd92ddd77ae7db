#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <unicode/locid.h>

namespace meridel {

// One zone offered to the user: its identifier, its generic localized name, and its offset
// from UTC at a given moment ("UTC+05:45", "UTC−04:00" with U+2212).
struct TimezoneChoice {
    std::string identifier;
    std::string localizedName;
    std::string offsetText;

    // The zone is looked up in the platform's database; an unknown identifier describes the
    // zone with offset zero from UTC but keeps the identifier that was passed in.
    static TimezoneChoice make(std::string_view identifier, const icu::Locale& locale,
                               std::chrono::system_clock::time_point date);

    const std::string& id() const { return identifier; }
    bool operator==(const TimezoneChoice&) const = default;
};

// "UTC", the sign ("+" for zero or more, U+2212 otherwise), hours and minutes of the absolute
// offset as two digits each; seconds are dropped.
std::string formatUtcOffset(int offsetSeconds);

} // namespace meridel

template <>
struct std::hash<meridel::TimezoneChoice> {
    std::size_t operator()(const meridel::TimezoneChoice& choice) const noexcept;
};
