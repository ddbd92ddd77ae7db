#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace meridel {

// The clock of the application detail in the display locale (TimezoneCatalog::displayLocale):
// in Chinese as designed, "HH:mm:ss" (24-hour, two digits each) and "yyyy年M月d日 EEEE · zzzz"
// (the full weekday and the zone's full name); in another locale its own forms of a time with
// seconds and a full date with the weekday, followed by " · " and the zone's full name.
//
// One zone's clock: its formatter is made once, not at every tick of a clock that shows the
// seconds, and the time of day is worked out from the zone's offset at the moment, which is
// what the formatter does too but at a fraction of its cost. Used from one thread at a time.
class LocalTimeText {
public:
    explicit LocalTimeText(const icu::TimeZone& zone);

    std::string time(std::chrono::system_clock::time_point date) const;
    std::string date(std::chrono::system_clock::time_point date) const;

private:
    std::unique_ptr<icu::TimeZone> zone_;
    std::unique_ptr<icu::SimpleDateFormat> date_;
    std::unique_ptr<icu::SimpleDateFormat> time_;
};

// The same texts for a single moment.
std::string formattedTime(std::chrono::system_clock::time_point date, const icu::TimeZone& zone);
std::string formattedDate(std::chrono::system_clock::time_point date, const icu::TimeZone& zone);

} // namespace meridel
