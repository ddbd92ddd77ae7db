/*
 * Converts between whole-second UTC moments and their stored text. Parsing reads fixed columns,
 * checks separators, ranges, date and zone, and only then builds the moment. Formatting splits a
 * moment into day and time of day and ends in Z, so a numeric offset once read is not kept.
 */
#include "storage/Iso8601.h"

#include <cstdio>

namespace meridel {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `position`.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    // Lets the parser request every field before checking the length: for "2025" the month needs 5
    // + 2 > 4 characters and yields nullopt.
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool characterAt(std::string_view text, std::size_t position, char expected) {
    return position < text.size() && text[position] == expected;
}

} // namespace

Timestamp currentTimestamp() {
    return floor<seconds>(system_clock::now());
}

std::string formatIso8601(Timestamp moment) {
    // Floor, not truncation, keeps the time of day non-negative before 1970: second -1 becomes
    // 23:59:59 of the previous day.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return buffer;
}

std::optional<Timestamp> parseIso8601(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss followed by Z or ±HH:MM
    const auto y = digits(text, 0, 4);
    const auto mo = digits(text, 5, 2);
    const auto d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2);
    const auto mi = digits(text, 14, 2);
    const auto s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || !characterAt(text, 4, '-') ||
        !characterAt(text, 7, '-') || !characterAt(text, 10, 'T') || !characterAt(text, 13, ':') ||
        !characterAt(text, 16, ':'))
        return std::nullopt;
    if (*h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day date{year{*y}, month{unsigned(*mo)}, day{unsigned(*d)}};
    // Without this check sys_days would roll 2025-02-30 over to March 2.
    if (!date.ok())
        return std::nullopt;

    seconds offset{0};
    // The seconds field was read, so at least 19 characters exist and substr cannot throw; an
    // empty zone is refused below.
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        // UTC
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = digits(zone, 1, 2);
        const auto om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (zone[0] == '-')
            offset = -offset;
    } else {
        return std::nullopt;
    }
    // Local time minus offset is UTC, across midnight too: 2025-03-01T02:00:00+08:00 gives
    // 2025-02-28T18:00:00Z.
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
}

} // namespace meridel
