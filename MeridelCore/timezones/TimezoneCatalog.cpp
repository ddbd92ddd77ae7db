/*
 * Produces the picker's sorted zone list and the one-line label of a single zone. Identifiers from
 * the time zone database are given names and offsets for one moment by a TimeZoneNamer, then
 * sorted. The display locale is the one piece of shared state, a single object for the whole
 * process.
 */
#include "timezones/TimezoneCatalog.h"

#include <algorithm>
#include <optional>

#include "timezones/LocalizedStandardOrder.h"
#include "timezones/TimeZoneNamer.h"
#include "timezones/TimeZones.h"

namespace meridel {

namespace {

// The position serves as the sort rank: "Asia/Tokyo" gives 2, an identifier outside the list gives
// none.
std::optional<std::size_t> preferredPosition(std::string_view identifier) {
    const auto& list = TimezoneCatalog::preferredIdentifiers;
    const auto found = std::find(list.begin(), list.end(), identifier);
    if (found == list.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

// Made on first use. Setting the locale assigns to this same object, so references handed out
// earlier see the new value.
icu::Locale& currentDisplayLocale() {
    static icu::Locale locale(TimezoneCatalog::kDesignedLocale);
    return locale;
}

} // namespace

const icu::Locale& TimezoneCatalog::displayLocale() {
    return currentDisplayLocale();
}

void TimezoneCatalog::setDisplayLocale(const icu::Locale& locale) {
    currentDisplayLocale() = locale.isBogus() ? icu::Locale(kDesignedLocale) : locale;
}

std::vector<TimezoneChoice>
TimezoneCatalog::allChoices(const icu::Locale& locale, std::chrono::system_clock::time_point date) {
    const TimeZoneNamer namer(locale);
    std::vector<TimezoneChoice> choices;
    for (const auto& identifier : knownTimeZoneIdentifiers())
        choices.push_back(namer.choice(identifier, date));
    sortChoices(choices);
    return choices;
}

void TimezoneCatalog::sortChoices(std::vector<TimezoneChoice>& choices) {
    // Each choice's preferred position is looked up once, not in every comparison.
    std::vector<std::pair<std::optional<std::size_t>, TimezoneChoice>> entries;
    entries.reserve(choices.size());
    for (auto& choice : choices) {
        auto position = preferredPosition(choice.identifier);
        entries.emplace_back(position, std::move(choice));
    }

    const LocalizedStandardOrder order;
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        const auto& [aPreferred, aChoice] = a;
        const auto& [bPreferred, bChoice] = b;
        if (aPreferred && bPreferred)
            return *aPreferred < *bPreferred;
        // Exactly one of the two is preferred here, and it comes first.
        if (aPreferred || bPreferred)
            return aPreferred.has_value();
        // Offsets compare as text. The two-digit hours put UTC+09:00 before UTC+10:00, while
        // negative offsets run away from zero: UTC−01:00 comes before UTC−05:00.
        if (aChoice.offsetText == bChoice.offsetText)
            return order.compare(aChoice.identifier, bChoice.identifier) < 0;
        // std::string compares bytes as unsigned char, which for UTF-8 is code-point order.
        return aChoice.offsetText < bChoice.offsetText;
    });

    // The elements were moved from above, so the emptied ones are dropped before refilling.
    choices.clear();
    for (auto& entry : entries)
        choices.push_back(std::move(entry.second));
}

std::string TimezoneCatalog::displayName(std::string_view identifier) {
    // Computed for the present moment at each call, because daylight saving time changes the
    // offset.
    const auto choice =
        TimezoneChoice::make(identifier, displayLocale(), std::chrono::system_clock::now());
    return choice.localizedName + " \u00B7 " + choice.offsetText;
}

} // namespace meridel
