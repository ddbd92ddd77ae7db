#pragma once

#include <chrono>
#include <string>

#include <unicode/timezone.h>

namespace meridel {

// The clock of the application detail, always in Simplified Chinese whatever the user's locale:
// "HH:mm:ss" (24-hour, two digits each), and "yyyy年M月d日 EEEE · zzzz" (the full weekday and
// the zone's full name). Each call makes its own formatter, so nothing is shared between calls.
std::string formattedTime(std::chrono::system_clock::time_point date, const icu::TimeZone& zone);
std::string formattedDate(std::chrono::system_clock::time_point date, const icu::TimeZone& zone);

} // namespace meridel
