#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/tzfmt.h>

#include "timezones/TimeZones.h"
#include "timezones/TimezoneChoice.h"

namespace meridel {

// Makes choices for one locale, reusing ICU's name formatter across many zones.
class TimeZoneNamer {
public:
    explicit TimeZoneNamer(const icu::Locale& locale,
                           std::filesystem::path zoneinfoFolder = kSystemZoneinfoFolder);

    TimezoneChoice choice(std::string_view identifier,
                          std::chrono::system_clock::time_point date) const;

private:
    std::unique_ptr<icu::TimeZoneFormat> format_;
    std::filesystem::path zoneinfoFolder_;
};

} // namespace meridel
